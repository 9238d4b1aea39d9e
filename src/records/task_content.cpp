#include "records/task_content.hpp"

#include "json/secret_codec.hpp"

namespace korvella::records {

const json::RecordTable& record_table(json::Tag<TaskContent>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&TaskContent::title>("title", required),
      json::field<&TaskContent::details>("details", defaulted),
  };
  static constexpr json::RecordTable table{"TaskContent", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<CommentContent>) {
  static constexpr json::FieldSpec fields[] = {
      json::field<&CommentContent::body>("body", json::Presence::required),
  };
  static constexpr json::RecordTable table{"CommentContent", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<AttachmentContent>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&AttachmentContent::file_name>("fileName", required),
      json::field<&AttachmentContent::thumbnail_data_url>("thumbnailDataUrl", defaulted),
  };
  static constexpr json::RecordTable table{"AttachmentContent", fields};
  return table;
}

json::ReadResult<TaskContent> deserialize_task_content(json::Reader& reader) {
  return json::read<TaskContent>(reader);
}

json::ReadResult<CommentContent> deserialize_comment_content(json::Reader& reader) {
  return json::read<CommentContent>(reader);
}

json::ReadResult<AttachmentContent> deserialize_attachment_content(json::Reader& reader) {
  return json::read<AttachmentContent>(reader);
}

}  // namespace korvella::records
