#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/record.hpp"

// The service's workload figures for one day and one week. All of it is
// metadata the service computes; the client shows it and computes nothing.
namespace korvella::records {

// The figures the day and the week have in common.
struct PlanningFigures {
  std::int32_t open_task_count = 0;
  std::int32_t completed_task_count = 0;
  std::int32_t active_habit_count = 0;
  std::int32_t completed_habit_count = 0;
  std::int32_t calendar_block_count = 0;
  std::int32_t busy_minutes = 0;
  std::int32_t korvella_owned_block_count = 0;  // blocks the service itself owns
  std::string pressure;                         // the service's token, shown as sent
};

// The two are separate records on the wire: their keys come in an order of
// their own, which their field tables give.
struct DailyPlanningSummary : PlanningFigures {
  std::string date;
  std::int32_t high_priority_open_task_count = 0;
};

struct WeeklyPlanningSummary : PlanningFigures {
  std::string week_start;
  std::string week_end;
};

// The answer of the planning summary.
struct PlanningSummary {
  DailyPlanningSummary daily;
  WeeklyPlanningSummary weekly;
};

const json::RecordTable& record_table(json::Tag<DailyPlanningSummary>);
const json::RecordTable& record_table(json::Tag<WeeklyPlanningSummary>);
const json::RecordTable& record_table(json::Tag<PlanningSummary>);

json::ReadResult<DailyPlanningSummary> deserialize_daily_planning_summary(json::Reader& reader);
json::ReadResult<WeeklyPlanningSummary> deserialize_weekly_planning_summary(json::Reader& reader);
json::ReadResult<PlanningSummary> deserialize_planning_summary(json::Reader& reader);

std::size_t daily_planning_summary_field_from_key(std::string_view key);
std::size_t weekly_planning_summary_field_from_key(std::string_view key);

}  // namespace korvella::records
