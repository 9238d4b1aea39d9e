/*
 * Describes the small JSON documents that hold the users' own words, such as titles, names, notes
 * and file names, apart from the plaintext metadata of the records they belong to. Each table
 * marks what a document cannot do without as required and lets the rest fall back to the struct's
 * defaults. Key names are part of stored content, so renaming one would leave documents written
 * earlier without a match.
 */
#include "records/content_documents.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<TaskContent>) {
  // A document with a title alone is complete: {"title":"Call"} leaves details at its default.
  static constexpr json::FieldSpec fields[] = {
      field<&TaskContent::title>("title", required),
      field<&TaskContent::details>("details", defaulted),
  };
  static constexpr json::RecordTable table{"TaskContent", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<HabitContent>) {
  static constexpr json::FieldSpec fields[] = {
      field<&HabitContent::name>("name", required),
      field<&HabitContent::description>("description", defaulted),
      field<&HabitContent::unit>("unit", defaulted),
  };
  static constexpr json::RecordTable table{"HabitContent", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<NamedContent>) {
  // Color and description also carry omitted_when_absent, a mark that details in TaskContent and
  // description in HabitContent do not have. Copying an entry between tables therefore changes
  // more than the key.
  static constexpr json::FieldSpec fields[] = {
      field<&NamedContent::name>("name", required),
      field<&NamedContent::color>("color", defaulted).omitted_when_absent(),
      field<&NamedContent::description>("description", defaulted).omitted_when_absent(),
  };
  static constexpr json::RecordTable table{"NamedContent", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<CommentContent>) {
  static constexpr json::FieldSpec fields[] = {
      field<&CommentContent::body>("body", required),
  };
  static constexpr json::RecordTable table{"CommentContent", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<AttachmentContent>) {
  // The thumbnail is kept inside the document as a data URL, so it travels with the file name and
  // may be missing for files that have none.
  static constexpr json::FieldSpec fields[] = {
      field<&AttachmentContent::file_name>("fileName", required),
      field<&AttachmentContent::thumbnail_data_url>("thumbnailDataUrl", defaulted),
  };
  static constexpr json::RecordTable table{"AttachmentContent", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<CalendarBlockContent>) {
  // Only the words of a block are here; its times and recurrence are fields of CalendarBlock and
  // stay readable without opening this content.
  static constexpr json::FieldSpec fields[] = {
      field<&CalendarBlockContent::title>("title", required),
      field<&CalendarBlockContent::location>("location", defaulted).omitted_when_absent(),
      field<&CalendarBlockContent::description>("description", defaulted).omitted_when_absent(),
  };
  static constexpr json::RecordTable table{"CalendarBlockContent", fields};
  return table;
}

// A missing iconKey keeps the struct's default ("shapes"); null is refused.
const json::RecordTable& record_table(json::Tag<HabitCategoryContent>) {
  static constexpr json::FieldSpec fields[] = {
      field<&HabitCategoryContent::name>("name", required),
      field<&HabitCategoryContent::icon_key>("iconKey", defaulted),
  };
  static constexpr json::RecordTable table{"HabitCategoryContent", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ChecklistItemContent>) {
  static constexpr json::FieldSpec fields[] = {
      field<&ChecklistItemContent::text>("text", required),
  };
  static constexpr json::RecordTable table{"ChecklistItemContent", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<CheckInContent>) {
  // The one table here without a required field: {} is a valid document and means a check-in with
  // no note.
  static constexpr json::FieldSpec fields[] = {
      field<&CheckInContent::note>("note", defaulted),
  };
  static constexpr json::RecordTable table{"CheckInContent", fields};
  return table;
}

}  // namespace korvella::records
