#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "records/checkins.hpp"
#include "records/content_documents.hpp"

// Habits as the service keeps them: plaintext metadata beside sealed content,
// and the two content documents once they have been opened.
namespace korvella::records {

struct HabitCategory {
  std::string id;
  std::optional<std::string> encrypted_content;
  std::string color_token;
  std::int32_t sort_order = 0;
  bool is_archived = false;
};

struct HabitChecklistItem {
  std::string id;
  std::optional<std::string> encrypted_content;
  std::int32_t sort_order = 0;
  bool is_archived = false;
};

// One habit with the figures the service works out for one week. The cadence,
// goal and schedule words are kept as sent: the service may add words.
struct Habit {
  std::string id;
  std::optional<std::string> encrypted_content;
  std::optional<std::string> habit_category_id;
  std::optional<HabitCategory> habit_category;
  std::string cadence;
  std::int32_t target_completions_per_week = 0;
  std::string goal_type;
  std::string goal_comparison;
  std::optional<double> target_value;
  std::string schedule_type;
  std::optional<std::int32_t> scheduled_days_mask;  // Sunday 1, Monday 2, ... Saturday 64
  std::optional<std::int32_t> interval_days;
  bool is_active = false;
  std::string created_at;
  std::optional<std::string> archived_at;
  std::int32_t current_streak_days = 0;
  std::int32_t completed_this_week = 0;
  double progress_this_week = 0;
  std::vector<std::string> due_dates;
  std::vector<HabitChecklistItem> checklist_items;
  std::vector<CheckIn> check_ins;
  std::uint64_t checklist_item_count = 0;
  std::uint64_t check_in_count = 0;
};

const json::RecordTable& record_table(json::Tag<HabitCategory>);
const json::RecordTable& record_table(json::Tag<HabitChecklistItem>);
const json::RecordTable& record_table(json::Tag<Habit>);

json::ReadResult<HabitCategory> deserialize_habit_category(json::Reader& reader);
json::ReadResult<std::vector<HabitCategory>> read_habit_category_array(json::Reader& reader);
json::ReadResult<std::optional<HabitCategory>> read_optional_habit_category(json::Reader& reader);
json::ReadResult<HabitChecklistItem> deserialize_habit_checklist_item(json::Reader& reader);
json::ReadResult<std::vector<HabitChecklistItem>> read_habit_checklist_item_array(json::Reader& reader);
json::ReadResult<Habit> deserialize_habit(json::Reader& reader);
json::ReadResult<std::vector<Habit>> read_habit_array(json::Reader& reader);

std::size_t habit_field_from_key(std::string_view key);

}  // namespace korvella::records
