#include "records/habits.hpp"

#include "json/record.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<HabitCategory>) {
  using R = HabitCategory;
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::encrypted_content>("encryptedContent", defaulted),
      field<&R::color_token>("colorToken", required),
      field<&R::sort_order>("sortOrder", required),
      field<&R::is_archived>("isArchived", required),
  };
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

const json::RecordTable& record_table(json::Tag<HabitContent>) {
  using R = HabitContent;
  static constexpr json::FieldSpec fields[] = {
      field<&R::name>("name", required),
      field<&R::description>("description", defaulted),
      field<&R::unit>("unit", defaulted),
  };
  static constexpr json::RecordTable table{"HabitContent", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<HabitCategoryContent>) {
  using R = HabitCategoryContent;
  static constexpr json::FieldSpec fields[] = {
      field<&R::name>("name", required),
      field<&R::icon_key>("iconKey", defaulted),
  };
  static constexpr json::RecordTable table{"HabitCategoryContent", fields};
  return table;
}

std::size_t habit_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<Habit>{}), key);
}

}  // namespace korvella::records
