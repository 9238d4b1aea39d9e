/*
 * Maps the daily and weekly planning figures from JSON keys to structs, and offers reading and key
 * lookup on top of those tables. The summary nests the other two records, so reading a
 * PlanningSummary goes on into a daily and a weekly one. Every field in the three tables is
 * required, so one missing figure fails the whole answer rather than showing as zero.
 */
#include "records/planning.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

// The shared figures are members of PlanningFigures, so their fields name the
// record they are read into.
const json::RecordTable& record_table(json::Tag<DailyPlanningSummary>) {
  using R = DailyPlanningSummary;
  // The entries follow the wire's key order, so the day's own highPriorityOpenTaskCount stands in
  // the middle of the shared figures. Moving the shared entries into one common block would lose
  // that place.
  static constexpr json::FieldSpec fields[] = {
      field<&R::date>("date", required),
      field<R, &R::open_task_count>("openTaskCount", required),
      field<R, &R::completed_task_count>("completedTaskCount", required),
      field<&R::high_priority_open_task_count>("highPriorityOpenTaskCount", required),
      field<R, &R::active_habit_count>("activeHabitCount", required),
      field<R, &R::completed_habit_count>("completedHabitCount", required),
      field<R, &R::calendar_block_count>("calendarBlockCount", required),
      field<R, &R::busy_minutes>("busyMinutes", required),
      field<R, &R::korvella_owned_block_count>("korvellaOwnedBlockCount", required),
      field<R, &R::pressure>("pressure", required),
  };
  static constexpr json::RecordTable table{"DailyPlanningSummary", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<WeeklyPlanningSummary>) {
  using R = WeeklyPlanningSummary;
  // The shared entries are listed again here. A figure added to PlanningFigures is read only where
  // a table names it, so it needs an entry in both the daily and the weekly table.
  static constexpr json::FieldSpec fields[] = {
      field<&R::week_start>("weekStart", required),
      field<&R::week_end>("weekEnd", required),
      field<R, &R::open_task_count>("openTaskCount", required),
      field<R, &R::completed_task_count>("completedTaskCount", required),
      field<R, &R::active_habit_count>("activeHabitCount", required),
      field<R, &R::completed_habit_count>("completedHabitCount", required),
      field<R, &R::calendar_block_count>("calendarBlockCount", required),
      field<R, &R::busy_minutes>("busyMinutes", required),
      field<R, &R::korvella_owned_block_count>("korvellaOwnedBlockCount", required),
      field<R, &R::pressure>("pressure", required),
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

// Searches the daily table alone: "date" is found here, while "weekStart" belongs to the weekly
// lookup.
std::size_t daily_planning_summary_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<DailyPlanningSummary>{}), key);
}

std::size_t weekly_planning_summary_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<WeeklyPlanningSummary>{}), key);
}

json::ReadResult<DailyPlanningSummary> deserialize_daily_planning_summary(json::Reader& reader) {
  return json::read<DailyPlanningSummary>(reader);
}
json::ReadResult<WeeklyPlanningSummary> deserialize_weekly_planning_summary(json::Reader& reader) {
  return json::read<WeeklyPlanningSummary>(reader);
}
// A fault in either half fails the whole read, so a caller does not receive a daily summary
// without its weekly one.
json::ReadResult<PlanningSummary> deserialize_planning_summary(json::Reader& reader) {
  return json::read<PlanningSummary>(reader);
}

}  // namespace korvella::records
