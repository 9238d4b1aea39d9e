#include "records/planning.hpp"

#include "json/record.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<DailyPlanningSummary>) {
  using R = DailyPlanningSummary;
  static constexpr json::FieldSpec fields[] = {
      field<&R::date>("date", required),
      field<&R::open_task_count>("openTaskCount", required),
      field<&R::completed_task_count>("completedTaskCount", required),
      field<&R::high_priority_open_task_count>("highPriorityOpenTaskCount", required),
      field<&R::active_habit_count>("activeHabitCount", required),
      field<&R::completed_habit_count>("completedHabitCount", required),
      field<&R::calendar_block_count>("calendarBlockCount", required),
      field<&R::busy_minutes>("busyMinutes", required),
      field<&R::korvella_owned_block_count>("korvellaOwnedBlockCount", required),
      field<&R::pressure>("pressure", required),
  };
  static constexpr json::RecordTable table{"DailyPlanningSummary", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<WeeklyPlanningSummary>) {
  using R = WeeklyPlanningSummary;
  static constexpr json::FieldSpec fields[] = {
      field<&R::week_start>("weekStart", required),
      field<&R::week_end>("weekEnd", required),
      field<&R::open_task_count>("openTaskCount", required),
      field<&R::completed_task_count>("completedTaskCount", required),
      field<&R::active_habit_count>("activeHabitCount", required),
      field<&R::completed_habit_count>("completedHabitCount", required),
      field<&R::calendar_block_count>("calendarBlockCount", required),
      field<&R::busy_minutes>("busyMinutes", required),
      field<&R::korvella_owned_block_count>("korvellaOwnedBlockCount", required),
      field<&R::pressure>("pressure", required),
  };
  static constexpr json::RecordTable table{"WeeklyPlanningSummary", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<PlanningSummary>) {
  using R = PlanningSummary;
  static constexpr json::FieldSpec fields[] = {
      field<&R::daily>("daily", required),
      field<&R::weekly>("weekly", required),
  };
  static constexpr json::RecordTable table{"PlanningSummary", fields};
  return table;
}

std::size_t daily_planning_summary_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<DailyPlanningSummary>{}), key);
}

std::size_t weekly_planning_summary_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<WeeklyPlanningSummary>{}), key);
}

}  // namespace korvella::records
