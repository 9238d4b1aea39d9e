#include "records/task_content.hpp"

#include "json/secret_codec.hpp"

namespace korvella::json {

const RecordTable& record_table(Tag<crypto::TaskContent>) {
  using R = crypto::TaskContent;
  using enum Presence;
  static constexpr FieldSpec fields[] = {
      field<&R::title>("title", required),
      field<&R::details>("details", defaulted),
  };
  static constexpr RecordTable table{"TaskContent", fields};
  return table;
}

const RecordTable& record_table(Tag<crypto::CommentContent>) {
  static constexpr FieldSpec fields[] = {
      field<&crypto::CommentContent::body>("body", Presence::required),
  };
  static constexpr RecordTable table{"CommentContent", fields};
  return table;
}

const RecordTable& record_table(Tag<crypto::AttachmentContent>) {
  using R = crypto::AttachmentContent;
  using enum Presence;
  static constexpr FieldSpec fields[] = {
      field<&R::file_name>("fileName", required),
      field<&R::thumbnail_data_url>("thumbnailDataUrl", defaulted),
  };
  static constexpr RecordTable table{"AttachmentContent", fields};
  return table;
}

}  // namespace korvella::json

namespace korvella::records {
namespace {

template <class T>
crypto::CryptoResult<T> parse_document(crypto::ByteView plaintext) {
  std::string_view text(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
  auto document = json::read_json_document<T>(text);
  if (!document) return std::unexpected(crypto::CryptoError::format(document.error().text()));
  return std::move(*document);
}

}  // namespace

json::ReadResult<crypto::TaskContent> deserialize_task_content(json::Reader& reader) {
  return json::read<crypto::TaskContent>(reader);
}

json::ReadResult<crypto::CommentContent> deserialize_comment_content(json::Reader& reader) {
  return json::read<crypto::CommentContent>(reader);
}

json::ReadResult<crypto::AttachmentContent> deserialize_attachment_content(json::Reader& reader) {
  return json::read<crypto::AttachmentContent>(reader);
}

crypto::CryptoResult<crypto::TaskContent> parse_task_content(crypto::ByteView plaintext) {
  return parse_document<crypto::TaskContent>(plaintext);
}

crypto::CryptoResult<crypto::CommentContent> parse_comment_content(crypto::ByteView plaintext) {
  return parse_document<crypto::CommentContent>(plaintext);
}

crypto::CryptoResult<crypto::AttachmentContent> parse_attachment_content(crypto::ByteView plaintext) {
  return parse_document<crypto::AttachmentContent>(plaintext);
}

}  // namespace korvella::records
