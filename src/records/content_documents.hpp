#pragma once

#include <optional>
#include <string_view>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"
#include "json/record.hpp"

namespace korvella::records {

// The plaintext documents that are sealed whole, one per record kind. Every
// text a person writes lives here, so every field wipes itself. Each
// document's keys are declared once, in its field table, which both reads
// and writes it.

struct TaskContent {
  SecretString title;
  std::optional<SecretString> details;  // written as null when absent
  friend bool operator==(const TaskContent&, const TaskContent&) = default;
};

struct HabitContent {
  SecretString name;
  std::optional<SecretString> description;  // null when absent
  std::optional<SecretString> unit;         // null when absent
  friend bool operator==(const HabitContent&, const HabitContent&) = default;
};

// Projects, sections, labels, calendars, agents, workflow states,
// organizations, relation labels and task-key prefixes.
struct NamedContent {
  SecretString name;
  std::optional<SecretString> color{};        // omitted when absent
  std::optional<SecretString> description{};  // omitted when absent
  friend bool operator==(const NamedContent&, const NamedContent&) = default;
};

struct CommentContent {
  SecretString body;
  friend bool operator==(const CommentContent&, const CommentContent&) = default;
};

struct AttachmentContent {
  SecretString file_name;
  std::optional<SecretString> thumbnail_data_url;  // null when absent
  friend bool operator==(const AttachmentContent&, const AttachmentContent&) = default;
};

struct CalendarBlockContent {
  SecretString title;
  std::optional<SecretString> location;     // omitted when absent
  std::optional<SecretString> description;  // omitted when absent
  friend bool operator==(const CalendarBlockContent&, const CalendarBlockContent&) = default;
};

// The icon of a category that names none.
inline constexpr std::string_view k_default_habit_icon_key = "shapes";

struct HabitCategoryContent {
  SecretString name;
  SecretString icon_key{k_default_habit_icon_key};  // always written
  friend bool operator==(const HabitCategoryContent&, const HabitCategoryContent&) = default;
};

// Checklist items and check-ins are only ever written.
struct ChecklistItemContent {
  SecretString text;
  friend bool operator==(const ChecklistItemContent&, const ChecklistItemContent&) = default;
};

struct CheckInContent {
  std::optional<SecretString> note;  // null when absent
  friend bool operator==(const CheckInContent&, const CheckInContent&) = default;
};

// Field tables: the keys in their written order. Reading takes the object or
// the array form, skips unknown keys and refuses repeated and missing ones.
const json::RecordTable& record_table(json::Tag<TaskContent>);
const json::RecordTable& record_table(json::Tag<HabitContent>);
const json::RecordTable& record_table(json::Tag<NamedContent>);
const json::RecordTable& record_table(json::Tag<CommentContent>);
const json::RecordTable& record_table(json::Tag<AttachmentContent>);
const json::RecordTable& record_table(json::Tag<CalendarBlockContent>);
const json::RecordTable& record_table(json::Tag<HabitCategoryContent>);
const json::RecordTable& record_table(json::Tag<ChecklistItemContent>);
const json::RecordTable& record_table(json::Tag<CheckInContent>);

// Compact JSON with the keys in table order; Format with the writer's message
// when a text is not valid UTF-8.
template <class Document>
[[nodiscard]] CryptoResult<SecretBytes> encode_content(const Document& doc) {
  auto written = json::write_json_object(doc);
  if (!written) return std::unexpected(CryptoError::format(written.error()));
  return std::move(*written);
}

// Reads the whole opened plaintext as one document (only whitespace may
// follow); a reading failure is Format with the reader's text (message, line
// and column).
template <class Document>
[[nodiscard]] CryptoResult<Document> parse_content(ByteView plaintext) {
  const std::string_view text(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
  auto read = json::read_json_document<Document>(text);
  if (!read) return std::unexpected(CryptoError::format(read.error().text()));
  return std::move(*read);
}

// A document standing next in a reader, for readers of larger texts.
template <class Document>
json::ReadResult<Document> deserialize_content(json::Reader& reader) {
  return json::read<Document>(reader);
}

// The documents' own names for the routines above.
inline constexpr auto& encode_task_content = encode_content<TaskContent>;
inline constexpr auto& encode_habit_content = encode_content<HabitContent>;
inline constexpr auto& encode_named_content = encode_content<NamedContent>;
inline constexpr auto& encode_comment_content = encode_content<CommentContent>;
inline constexpr auto& encode_attachment_content = encode_content<AttachmentContent>;
inline constexpr auto& encode_calendar_block_content = encode_content<CalendarBlockContent>;
inline constexpr auto& encode_habit_category_content = encode_content<HabitCategoryContent>;
inline constexpr auto& encode_checklist_item_content = encode_content<ChecklistItemContent>;
inline constexpr auto& encode_check_in_content = encode_content<CheckInContent>;

inline constexpr auto& parse_task_content = parse_content<TaskContent>;
inline constexpr auto& parse_habit_content = parse_content<HabitContent>;
inline constexpr auto& parse_named_content = parse_content<NamedContent>;
inline constexpr auto& parse_comment_content = parse_content<CommentContent>;
inline constexpr auto& parse_attachment_content = parse_content<AttachmentContent>;
inline constexpr auto& parse_calendar_block_content = parse_content<CalendarBlockContent>;
inline constexpr auto& parse_habit_category_content = parse_content<HabitCategoryContent>;

inline constexpr auto& deserialize_task_content = deserialize_content<TaskContent>;
inline constexpr auto& deserialize_habit_content = deserialize_content<HabitContent>;
inline constexpr auto& deserialize_named_content = deserialize_content<NamedContent>;
inline constexpr auto& deserialize_comment_content = deserialize_content<CommentContent>;
inline constexpr auto& deserialize_attachment_content = deserialize_content<AttachmentContent>;
inline constexpr auto& deserialize_calendar_block_content = deserialize_content<CalendarBlockContent>;
inline constexpr auto& deserialize_habit_category_content = deserialize_content<HabitCategoryContent>;

}  // namespace korvella::records
