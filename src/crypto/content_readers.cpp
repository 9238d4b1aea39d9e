/*
 * Parses decrypted JSON plaintext back into the content structs. Each parse function only names
 * its document type and passes the bytes to parse_document, which runs the generic JSON reader and
 * turns its failure into a Format error. The record_table overloads describe the documents to that
 * reader: each pairs JSON keys with struct members and says whether a key must be present. The
 * keys have to match those the encoders write, or a sealed document no longer reads back.
 */
#include "crypto/content_readers.hpp"

#include "json/record.hpp"
#include "json/secret_codec.hpp"

namespace korvella::crypto {

namespace {

using enum json::Presence;

// Callers name the document type explicitly, because it can't be deduced from the bytes.
template <class Document>
CryptoResult<Document> parse_document(ByteView plaintext) {
  // The view borrows the caller's bytes without copying them, so the plaintext must stay alive
  // until the read ends.
  const std::string_view text(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
  auto read = json::read_json_document<Document>(text);
  if (!read) return std::unexpected(CryptoError::format(read.error().text()));
  return std::move(*read);
}

}  // namespace

// The unnamed tag argument only selects the overload. With TaskContent as its template argument,
// argument-dependent lookup can find this function in the crypto namespace.
const json::RecordTable& record_table(json::Tag<TaskContent>) {
  static constexpr json::FieldSpec fields[] = {
      json::field<&TaskContent::title>("title", required),
      json::field<&TaskContent::details>("details", defaulted),
  };
  // Static storage is needed because the function returns a reference to the table, which must
  // outlive the call.
  static constexpr json::RecordTable table{"TaskContent", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<HabitContent>) {
  static constexpr json::FieldSpec fields[] = {
      json::field<&HabitContent::name>("name", required),
      json::field<&HabitContent::description>("description", defaulted),
      json::field<&HabitContent::unit>("unit", defaulted),
  };
  static constexpr json::RecordTable table{"HabitContent", fields};
  return table;
}

// The encoder omits color and description when they are absent. Marking them defaulted lets
// {"name":"Home"} read back with both left as nullopt, while a document without name is refused.
const json::RecordTable& record_table(json::Tag<NamedContent>) {
  static constexpr json::FieldSpec fields[] = {
      json::field<&NamedContent::name>("name", required),
      json::field<&NamedContent::color>("color", defaulted),
      json::field<&NamedContent::description>("description", defaulted),
  };
  static constexpr json::RecordTable table{"NamedContent", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<CommentContent>) {
  static constexpr json::FieldSpec fields[] = {
      json::field<&CommentContent::body>("body", required),
  };
  static constexpr json::RecordTable table{"CommentContent", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<AttachmentContent>) {
  static constexpr json::FieldSpec fields[] = {
      json::field<&AttachmentContent::file_name>("fileName", required),
      json::field<&AttachmentContent::thumbnail_data_url>("thumbnailDataUrl", defaulted),
  };
  static constexpr json::RecordTable table{"AttachmentContent", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<CalendarBlockContent>) {
  static constexpr json::FieldSpec fields[] = {
      json::field<&CalendarBlockContent::title>("title", required),
      json::field<&CalendarBlockContent::location>("location", defaulted),
      json::field<&CalendarBlockContent::description>("description", defaulted),
  };
  static constexpr json::RecordTable table{"CalendarBlockContent", fields};
  return table;
}

// A missing iconKey keeps the struct's default ("shapes"); null is refused.
const json::RecordTable& record_table(json::Tag<HabitCategoryContent>) {
  static constexpr json::FieldSpec fields[] = {
      json::field<&HabitCategoryContent::name>("name", required),
      json::field<&HabitCategoryContent::icon_key>("iconKey", defaulted),
  };
  static constexpr json::RecordTable table{"HabitCategoryContent", fields};
  return table;
}

CryptoResult<TaskContent> parse_task_content(ByteView p) { return parse_document<TaskContent>(p); }
CryptoResult<HabitContent> parse_habit_content(ByteView p) { return parse_document<HabitContent>(p); }
CryptoResult<NamedContent> parse_named_content(ByteView p) { return parse_document<NamedContent>(p); }
CryptoResult<CommentContent> parse_comment_content(ByteView p) { return parse_document<CommentContent>(p); }
CryptoResult<AttachmentContent> parse_attachment_content(ByteView p) {
  return parse_document<AttachmentContent>(p);
}
CryptoResult<CalendarBlockContent> parse_calendar_block_content(ByteView p) {
  return parse_document<CalendarBlockContent>(p);
}
CryptoResult<HabitCategoryContent> parse_habit_category_content(ByteView p) {
  return parse_document<HabitCategoryContent>(p);
}

}  // namespace korvella::crypto
