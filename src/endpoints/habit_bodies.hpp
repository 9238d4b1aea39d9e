#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "endpoints/body_table.hpp"
#include "endpoints/project_bodies.hpp"

// The bodies of the habit, habit-category and check-in writes. No key of these
// is ever written as null: an absent value is not sent.

namespace korvella::endpoints {

// A habit's content and settings, as its create and its update write them.
struct HabitSettings {
  std::string encrypted_content;
  std::optional<std::string> habit_category_id;
  std::string cadence = "Daily";
  std::int32_t target_completions_per_week = 7;
  std::string goal_type = "Completion";
  std::string goal_comparison = "AtLeast";
  std::optional<double> target_value;
  std::optional<std::string> schedule_type;
  std::optional<std::int32_t> scheduled_days_mask;
  std::optional<std::int32_t> interval_days;
  std::optional<std::vector<SealedEntry>> encrypted_checklist_items;
};

struct CreateHabitRequest {
  std::string id;
  HabitSettings habit;
};

// The settings restated in full; a checklist replaces the habit's when present.
struct UpdateHabitRequest {
  HabitSettings habit;
};

struct WriteHabitCategoryRequest {
  std::optional<std::string> color_token;
  std::optional<std::int32_t> sort_order;
  std::optional<std::string> encrypted_content;
  std::optional<std::string> id;  // on creation only
};

struct WriteCheckInRequest {
  std::string status = "Complete";
  std::optional<double> value;
  std::optional<std::int32_t> duration_minutes;
  std::optional<std::vector<std::string>> checklist_item_ids;
  std::optional<std::string> encrypted_content;
  std::optional<std::string> id;
};

const BodyTable& body_table(BodyTag<HabitSettings>);
const BodyTable& body_table(BodyTag<CreateHabitRequest>);
const BodyTable& body_table(BodyTag<UpdateHabitRequest>);
const BodyTable& body_table(BodyTag<WriteHabitCategoryRequest>);
const BodyTable& body_table(BodyTag<WriteCheckInRequest>);

inline constexpr BodyWriter<CreateHabitRequest> json_body_create_habit_request;
inline constexpr BodyWriter<UpdateHabitRequest> json_body_update_habit_request;
inline constexpr BodyWriter<WriteHabitCategoryRequest> json_body_write_habit_category_request;
inline constexpr BodyWriter<WriteCheckInRequest> json_body_write_check_in_request;

}  // namespace korvella::endpoints
