#pragma once

#include <optional>
#include <string_view>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"

namespace korvella::crypto {

// The plaintext documents that are sealed whole, one per record kind. Every
// text a person writes lives here, so every field wipes itself.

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
  std::optional<SecretString> color;        // omitted when absent
  std::optional<SecretString> description;  // omitted when absent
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

struct ChecklistItemContent {
  SecretString text;
  friend bool operator==(const ChecklistItemContent&, const ChecklistItemContent&) = default;
};

struct CheckInContent {
  std::optional<SecretString> note;  // null when absent
  friend bool operator==(const CheckInContent&, const CheckInContent&) = default;
};

// Compact JSON with the keys in the documented order; Format with the
// writer's message when a text is not valid UTF-8.
[[nodiscard]] CryptoResult<SecretBytes> encode_task_content(const TaskContent& doc);
[[nodiscard]] CryptoResult<SecretBytes> encode_habit_content(const HabitContent& doc);
[[nodiscard]] CryptoResult<SecretBytes> encode_named_content(const NamedContent& doc);
[[nodiscard]] CryptoResult<SecretBytes> encode_comment_content(const CommentContent& doc);
[[nodiscard]] CryptoResult<SecretBytes> encode_attachment_content(const AttachmentContent& doc);
[[nodiscard]] CryptoResult<SecretBytes> encode_calendar_block_content(const CalendarBlockContent& doc);
[[nodiscard]] CryptoResult<SecretBytes> encode_habit_category_content(const HabitCategoryContent& doc);
[[nodiscard]] CryptoResult<SecretBytes> encode_checklist_item_content(const ChecklistItemContent& doc);
[[nodiscard]] CryptoResult<SecretBytes> encode_check_in_content(const CheckInContent& doc);

// One name for all nine writers, so sealing can be written once for every document.
inline CryptoResult<SecretBytes> encode_content(const TaskContent& d) { return encode_task_content(d); }
inline CryptoResult<SecretBytes> encode_content(const HabitContent& d) { return encode_habit_content(d); }
inline CryptoResult<SecretBytes> encode_content(const NamedContent& d) { return encode_named_content(d); }
inline CryptoResult<SecretBytes> encode_content(const CommentContent& d) { return encode_comment_content(d); }
inline CryptoResult<SecretBytes> encode_content(const AttachmentContent& d) {
  return encode_attachment_content(d);
}
inline CryptoResult<SecretBytes> encode_content(const CalendarBlockContent& d) {
  return encode_calendar_block_content(d);
}
inline CryptoResult<SecretBytes> encode_content(const HabitCategoryContent& d) {
  return encode_habit_category_content(d);
}
inline CryptoResult<SecretBytes> encode_content(const ChecklistItemContent& d) {
  return encode_checklist_item_content(d);
}
inline CryptoResult<SecretBytes> encode_content(const CheckInContent& d) {
  return encode_check_in_content(d);
}

}  // namespace korvella::crypto
