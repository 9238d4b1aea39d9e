#pragma once

#include "base/crypto_error.hpp"
#include "base/secret.hpp"
#include "crypto/content_documents.hpp"
#include "json/type_info.hpp"

namespace korvella::crypto {

// Field tables of the documents that are read back after opening, for the
// JSON record reader (object or array form, unknown keys skipped, repeated and
// missing keys refused). Other readers may embed them with json::read<T>.
const json::RecordTable& record_table(json::Tag<TaskContent>);
const json::RecordTable& record_table(json::Tag<HabitContent>);
const json::RecordTable& record_table(json::Tag<NamedContent>);
const json::RecordTable& record_table(json::Tag<CommentContent>);
const json::RecordTable& record_table(json::Tag<AttachmentContent>);
const json::RecordTable& record_table(json::Tag<CalendarBlockContent>);
const json::RecordTable& record_table(json::Tag<HabitCategoryContent>);

// Reads the whole opened plaintext as one document (only whitespace may
// follow); a reading failure is Format with the reader's text (message, line
// and column).
[[nodiscard]] CryptoResult<TaskContent> parse_task_content(ByteView plaintext);
[[nodiscard]] CryptoResult<HabitContent> parse_habit_content(ByteView plaintext);
[[nodiscard]] CryptoResult<NamedContent> parse_named_content(ByteView plaintext);
[[nodiscard]] CryptoResult<CommentContent> parse_comment_content(ByteView plaintext);
[[nodiscard]] CryptoResult<AttachmentContent> parse_attachment_content(ByteView plaintext);
[[nodiscard]] CryptoResult<CalendarBlockContent> parse_calendar_block_content(ByteView plaintext);
[[nodiscard]] CryptoResult<HabitCategoryContent> parse_habit_category_content(ByteView plaintext);

}  // namespace korvella::crypto
