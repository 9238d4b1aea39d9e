/*
 * Checks how planning summaries are read from JSON, a record with a daily and a weekly half that
 * may each be an object or a positional array. Good documents pass through read_ok and are
 * compared field by field, while tables of Case pair an input with the exact outcome text, so a
 * change in the reader's wording fails them too. The key lookups return the same positions that
 * the array form uses.
 */
#include "records/planning.hpp"

#include <gtest/gtest.h>

#include "records/read_outcome.hpp"

namespace korvella::records {
namespace {

using testing::Case;
using testing::expect_outcomes;
using testing::outcome;
using testing::read_ok;

// The forecast key has no matching field, and the read must still succeed. Its value nests an
// array in an object, so the reader has to step over a whole unknown value, not just a scalar.
constexpr const char* k_summary = R"({
  "daily": {"date": "2026-06-05", "openTaskCount": 12, "completedTaskCount": 3,
            "highPriorityOpenTaskCount": 2, "activeHabitCount": 4, "completedHabitCount": 1,
            "calendarBlockCount": 5, "busyMinutes": 270, "korvellaOwnedBlockCount": 2,
            "pressure": "high", "forecast": {"later": [1, 2]}},
  "weekly": {"weekStart": "2026-06-01", "weekEnd": "2026-06-07", "openTaskCount": 30,
             "completedTaskCount": 11, "activeHabitCount": 4, "completedHabitCount": 9,
             "calendarBlockCount": 21, "busyMinutes": 1210, "korvellaOwnedBlockCount": 8,
             "pressure": "moderate"}
})";

TEST(PlanningRecords, ReadsAWholeSummary) {
  PlanningSummary s = read_ok<PlanningSummary>(k_summary);
  const DailyPlanningSummary& d = s.daily;
  EXPECT_EQ(d.date, "2026-06-05");
  EXPECT_EQ(d.open_task_count, 12);
  EXPECT_EQ(d.completed_task_count, 3);
  EXPECT_EQ(d.high_priority_open_task_count, 2);
  EXPECT_EQ(d.active_habit_count, 4);
  EXPECT_EQ(d.completed_habit_count, 1);
  EXPECT_EQ(d.calendar_block_count, 5);
  EXPECT_EQ(d.busy_minutes, 270);
  EXPECT_EQ(d.korvella_owned_block_count, 2);
  EXPECT_EQ(d.pressure, "high");
  const WeeklyPlanningSummary& w = s.weekly;
  EXPECT_EQ(w.week_start, "2026-06-01");
  EXPECT_EQ(w.week_end, "2026-06-07");
  EXPECT_EQ(w.open_task_count, 30);
  EXPECT_EQ(w.completed_task_count, 11);
  EXPECT_EQ(w.active_habit_count, 4);
  EXPECT_EQ(w.completed_habit_count, 9);
  EXPECT_EQ(w.calendar_block_count, 21);
  EXPECT_EQ(w.busy_minutes, 1210);
  EXPECT_EQ(w.korvella_owned_block_count, 8);
  EXPECT_EQ(w.pressure, "moderate");
}

TEST(PlanningRecords, ArrayFormsReadLikeObjects) {
  // Position picks the field. In the weekly row, index 2 is openTaskCount, so -1 passes as a
  // count, and index 7 is busyMinutes, set to the largest i32. Pressure is free text: an empty
  // string and a quoted 0.8 both pass.
  PlanningSummary s = read_ok<PlanningSummary>(
      R"([["2026-06-05",0,0,0,0,0,0,0,0,""],)"
      R"( ["2026-06-01","2026-06-07",-1,0,0,0,0,2147483647,0,"0.8"]])");
  EXPECT_EQ(s.daily.date, "2026-06-05");
  EXPECT_EQ(s.daily.pressure, "");
  EXPECT_EQ(s.weekly.open_task_count, -1);
  EXPECT_EQ(s.weekly.busy_minutes, 2147483647);
  EXPECT_EQ(s.weekly.pressure, "0.8");
}

TEST(PlanningRecords, EveryFigureIsRequiredAndTyped) {
  // Both bad integers sit at index 7, busyMinutes: 2147483648 is one above the i32 limit, and 90.0
  // is refused although it is whole, because the decimal point makes it floating point. The
  // unquoted 0.8 at index 9 fails because pressure must be a string.
  const Case daily[] = {
      {R"({"date":"d","openTaskCount":0,"completedTaskCount":0,"highPriorityOpenTaskCount":0,)"
       R"("activeHabitCount":0,"completedHabitCount":0,"calendarBlockCount":0,"busyMinutes":0,"pressure":"p"})",
       "missing field `korvellaOwnedBlockCount`"},
      {R"({})", "missing field `date`"},
      {R"(["d",0,0,0,0,0,0,0,0])", "invalid length 9, expected struct DailyPlanningSummary with 10 elements"},
      {R"(["d",0,0,0,0,0,0,2147483648,0,"p"])", "invalid value: integer `2147483648`, expected i32"},
      {R"(["d",0,0,0,0,0,0,90.0,0,"p"])", "invalid type: floating point `90.0`, expected i32"},
      {R"(["d",0,0,0,0,0,0,0,0,0.8])", "invalid type: floating point `0.8`, expected a string"},
      {R"("today")", "invalid type: string \"today\", expected struct DailyPlanningSummary"},
  };
  expect_outcomes<DailyPlanningSummary>(daily);

  // Nine elements stop just short of pressure at index 9. An eleventh element is an error, unlike
  // an unknown key in an object, which is skipped.
  const Case weekly[] = {
      {R"({})", "missing field `weekStart`"},
      // Keys are exact: another spelling is skipped, so the field is missing.
      {R"({"WeekStart":"a","week_start":"b"})", "missing field `weekStart`"},
      {R"(["a","b",0,0,0,0,0,0,0])", "invalid length 9, expected struct WeeklyPlanningSummary with 10 elements"},
      {R"(["a","b",0,0,0,0,0,0,0,"p",1])", "trailing characters"},
      {R"(["a","b",0,0,0,0,0,0,0,null])", "invalid type: null, expected a string"},
  };
  expect_outcomes<WeeklyPlanningSummary>(weekly);

  // Neither half may be absent or null; a failure in either fails the summary.
  const Case summary[] = {
      {R"({"daily":["d",0,0,0,0,0,0,0,0,"p"]})", "missing field `weekly`"},
      {R"({"daily":["d",0,0,0,0,0,0,0,0,"p"],"weekly":null})",
       "invalid type: null, expected struct WeeklyPlanningSummary"},
      {R"([["d",0,0,0,0,0,0,0,0,"p"]])", "invalid length 1, expected struct PlanningSummary with 2 elements"},
      {R"({"weekly":[],"daily":["d",0,0,0,0,0,0,0,0,"p"]})",
       "invalid length 0, expected struct WeeklyPlanningSummary with 10 elements"},
  };
  expect_outcomes<PlanningSummary>(summary);
}

TEST(PlanningRecords, KeyLookupsKnowExactlyTheirKeys) {
  // Fields are numbered 0 to 9, so 10 means the key is unknown to that record. The two records
  // number their keys separately: weekStart is 0 for weekly and unknown for daily.
  EXPECT_EQ(daily_planning_summary_field_from_key("date"), 0U);
  EXPECT_EQ(daily_planning_summary_field_from_key("pressure"), 9U);
  EXPECT_EQ(daily_planning_summary_field_from_key("weekStart"), 10U);
  EXPECT_EQ(weekly_planning_summary_field_from_key("weekStart"), 0U);
  EXPECT_EQ(weekly_planning_summary_field_from_key("korvellaOwnedBlockCount"), 8U);
  EXPECT_EQ(weekly_planning_summary_field_from_key("date"), 10U);
  EXPECT_EQ(weekly_planning_summary_field_from_key(""), 10U);
}

}  // namespace
}  // namespace korvella::records
