/*
 * Serialises the content structs to JSON plaintext ready for sealing. Each encoder fills a fresh
 * JsonObjectWriter in a fixed key order and hands it to finish, the one place where a writer
 * failure becomes a Format error. Absence is shown in two ways: string_or_null keeps the key with
 * null, string_if_present leaves the key out.
 */
#include "crypto/content_documents.hpp"

#include "crypto/json_object_writer.hpp"

namespace korvella::crypto {

namespace {

// The encoders check nothing while adding fields, so a text the writer refuses is reported here.
// The result is moved out, not copied.
CryptoResult<SecretBytes> finish(JsonObjectWriter& writer) {
  auto written = writer.finish();
  if (!written) return std::unexpected(CryptoError::format(written.error()));
  return std::move(*written);
}

}  // namespace

CryptoResult<SecretBytes> encode_task_content(const TaskContent& doc) {
  JsonObjectWriter w;
  w.string("title", doc.title.view()).string_or_null("details", doc.details);
  return finish(w);
}

CryptoResult<SecretBytes> encode_habit_content(const HabitContent& doc) {
  JsonObjectWriter w;
  w.string("name", doc.name.view())
      .string_or_null("description", doc.description)
      .string_or_null("unit", doc.unit);
  return finish(w);
}

CryptoResult<SecretBytes> encode_named_content(const NamedContent& doc) {
  JsonObjectWriter w;
  w.string("name", doc.name.view())
      .string_if_present("color", doc.color)
      .string_if_present("description", doc.description);
  return finish(w);
}

CryptoResult<SecretBytes> encode_comment_content(const CommentContent& doc) {
  JsonObjectWriter w;
  w.string("body", doc.body.view());
  return finish(w);
}

CryptoResult<SecretBytes> encode_attachment_content(const AttachmentContent& doc) {
  JsonObjectWriter w;
  // These camel-case keys are the ones the parser's field table expects, so a rename must be made
  // on both sides.
  w.string("fileName", doc.file_name.view()).string_or_null("thumbnailDataUrl", doc.thumbnail_data_url);
  return finish(w);
}

CryptoResult<SecretBytes> encode_calendar_block_content(const CalendarBlockContent& doc) {
  JsonObjectWriter w;
  w.string("title", doc.title.view())
      .string_if_present("location", doc.location)
      .string_if_present("description", doc.description);
  return finish(w);
}

CryptoResult<SecretBytes> encode_habit_category_content(const HabitCategoryContent& doc) {
  JsonObjectWriter w;
  w.string("name", doc.name.view()).string("iconKey", doc.icon_key.view());
  return finish(w);
}

CryptoResult<SecretBytes> encode_checklist_item_content(const ChecklistItemContent& doc) {
  JsonObjectWriter w;
  w.string("text", doc.text.view());
  return finish(w);
}

CryptoResult<SecretBytes> encode_check_in_content(const CheckInContent& doc) {
  JsonObjectWriter w;
  // An absent note still produces {"note":null} rather than an empty object.
  w.string_or_null("note", doc.note);
  return finish(w);
}

}  // namespace korvella::crypto
