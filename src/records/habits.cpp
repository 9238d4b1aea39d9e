/*
 * Ties the JSON keys of habits, their categories and their checklist items to struct members, with
 * one constant field table per record. The read functions name a type and leave the work to
 * json::read, which takes one value from the caller's reader; whatever follows that value is the
 * caller's to handle. A habit nests the other records, so their tables also govern the inner
 * objects.
 */
#include "records/habits.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<HabitCategory>) {
  using R = HabitCategory;
  // Order counts as well as spelling: the array form goes by position, so its third element is the
  // color token. A missing defaulted key leaves the member as constructed, here an empty optional,
  // while a missing required key fails the record.
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::encrypted_content>("encryptedContent", defaulted),
      field<&R::color_token>("colorToken", required),
      field<&R::sort_order>("sortOrder", required),
      field<&R::is_archived>("isArchived", required),
  };
  // The table and its fields have static storage, so the returned reference stays valid after the
  // call.
  static constexpr json::RecordTable table{"HabitCategory", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<HabitChecklistItem>) {
  using R = HabitChecklistItem;
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::encrypted_content>("encryptedContent", defaulted),
      field<&R::sort_order>("sortOrder", required),
      field<&R::is_archived>("isArchived", required),
  };
  static constexpr json::RecordTable table{"HabitChecklistItem", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<Habit>) {
  using R = Habit;
  // The lists and their counts are defaulted, so an answer without checkIns and checkInCount gives
  // an empty vector and 0; neither is worked out from the other. scheduledDaysMask is a sum of day
  // values: 42 is 2 + 8 + 32, meaning Monday, Wednesday and Friday. An absent mask stays empty,
  // which differs from 0.
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::encrypted_content>("encryptedContent", defaulted),
      field<&R::habit_category_id>("habitCategoryId", defaulted),
      field<&R::habit_category>("habitCategory", defaulted),
      field<&R::cadence>("cadence", required),
      field<&R::target_completions_per_week>("targetCompletionsPerWeek", required),
      field<&R::goal_type>("goalType", required),
      field<&R::goal_comparison>("goalComparison", required),
      field<&R::target_value>("targetValue", defaulted),
      field<&R::schedule_type>("scheduleType", required),
      field<&R::scheduled_days_mask>("scheduledDaysMask", defaulted),
      field<&R::interval_days>("intervalDays", defaulted),
      field<&R::is_active>("isActive", required),
      field<&R::created_at>("createdAt", required),
      field<&R::archived_at>("archivedAt", defaulted),
      field<&R::current_streak_days>("currentStreakDays", required),
      field<&R::completed_this_week>("completedThisWeek", required),
      field<&R::progress_this_week>("progressThisWeek", required),
      field<&R::due_dates>("dueDates", defaulted),
      field<&R::checklist_items>("checklistItems", defaulted),
      field<&R::check_ins>("checkIns", defaulted),
      field<&R::checklist_item_count, json::Usize>("checklistItemCount", defaulted),
      field<&R::check_in_count, json::Usize>("checkInCount", defaulted),
  };
  static constexpr json::RecordTable table{"Habit", fields};
  return table;
}

// Gives the key's position in the habit table: id is 0, cadence 4, checkInCount 22, and an unknown
// key gives 23, the number of fields. Inserting or moving a field shifts these values.
std::size_t habit_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<Habit>{}), key);
}

json::ReadResult<HabitCategory> deserialize_habit_category(json::Reader& reader) {
  return json::read<HabitCategory>(reader);
}
json::ReadResult<std::vector<HabitCategory>> read_habit_category_array(json::Reader& reader) {
  return json::read<std::vector<HabitCategory>>(reader);
}
// JSON null is a successful read of an empty optional, so callers test twice: first the read, then
// the value.
json::ReadResult<std::optional<HabitCategory>> read_optional_habit_category(json::Reader& reader) {
  return json::read<std::optional<HabitCategory>>(reader);
}
json::ReadResult<HabitChecklistItem> deserialize_habit_checklist_item(json::Reader& reader) {
  return json::read<HabitChecklistItem>(reader);
}
json::ReadResult<std::vector<HabitChecklistItem>> read_habit_checklist_item_array(json::Reader& reader) {
  return json::read<std::vector<HabitChecklistItem>>(reader);
}
json::ReadResult<Habit> deserialize_habit(json::Reader& reader) { return json::read<Habit>(reader); }
json::ReadResult<std::vector<Habit>> read_habit_array(json::Reader& reader) {
  return json::read<std::vector<Habit>>(reader);
}

}  // namespace korvella::records
