/*
 * Ties attachment metadata and storage download details to their JSON keys, and reads them as
 * single records or, for attachments, as an array. The readers add no checks of their own: what
 * they return is the outcome of json::read with the table of the named type.
 */
#include "records/attachments.hpp"

namespace korvella::records {

const json::RecordTable& record_table(json::Tag<TaskAttachment>) {
  using R = TaskAttachment;
  using enum json::Presence;
  // Only id and createdAt are required. A missing sizeBytes stays an empty optional, so an unknown
  // size is not mistaken for an empty file of 0 bytes.
  static constexpr json::FieldSpec fields[] = {
      json::field<&R::id>("id", required),
      json::field<&R::encrypted_content>("encryptedContent", defaulted),
      json::field<&R::content_type>("contentType", defaulted),
      json::field<&R::local_path>("localPath", defaulted),
      json::field<&R::size_bytes>("sizeBytes", defaulted),
      json::field<&R::created_at>("createdAt", required),
  };
  static constexpr json::RecordTable table{"TaskAttachment", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<AttachmentStorageUrl>) {
  using R = AttachmentStorageUrl;
  using enum json::Presence;
  // A missing headers object leaves an empty map, meaning no extra headers; url, method and
  // expiresAt have no such usable default.
  static constexpr json::FieldSpec fields[] = {
      json::field<&R::url>("url", required),
      json::field<&R::method>("method", required),
      json::field<&R::headers>("headers", defaulted),
      json::field<&R::expires_at>("expiresAt", required),
  };
  static constexpr json::RecordTable table{"AttachmentStorageUrl", fields};
  return table;
}

json::ReadResult<TaskAttachment> deserialize_task_attachment(json::Reader& reader) {
  return json::read<TaskAttachment>(reader);
}

json::ReadResult<std::vector<TaskAttachment>> read_task_attachment_array(json::Reader& reader) {
  return json::read<std::vector<TaskAttachment>>(reader);
}

json::ReadResult<AttachmentStorageUrl> deserialize_attachment_storage_url(json::Reader& reader) {
  return json::read<AttachmentStorageUrl>(reader);
}

}  // namespace korvella::records
