#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/type_info.hpp"
#include "records/checkins.hpp"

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

// The opened content of a habit.
struct HabitContent {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> unit;
};

inline constexpr std::string_view k_default_habit_category_icon = "shapes";

// The opened content of a habit category.
struct HabitCategoryContent {
  std::string name;
  std::string icon_key{k_default_habit_category_icon};
};

const json::RecordTable& record_table(json::Tag<HabitCategory>);
const json::RecordTable& record_table(json::Tag<HabitChecklistItem>);
const json::RecordTable& record_table(json::Tag<Habit>);
const json::RecordTable& record_table(json::Tag<HabitContent>);
const json::RecordTable& record_table(json::Tag<HabitCategoryContent>);

std::size_t habit_field_from_key(std::string_view key);

}  // namespace korvella::records
