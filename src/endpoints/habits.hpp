/*
 * Declares the habit, category and check-in operations from one macro table, plus the listing
 * whose query depends on options. The table is expanded twice: first into constants called like
 * functions, then into an array of their endpoints, which names those constants and so must come
 * second. The number of "{}" in a path sets how many texts a call takes: put_habit_check_in has
 * two, so it is called with session, habit, day and body. A row whose types do not suit its kind
 * fails to compile, for instance a Put row without a body type.
 */
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "records/checkins.hpp"
#include "records/habits.hpp"
#include "endpoints/habit_bodies.hpp"
#include "endpoints/operation.hpp"

// Habits, habit categories and check-ins. A check-in is addressed by its habit
// and its day (YYYY-MM-DD).

namespace korvella::endpoints {

// clang-format off
#define KORVELLA_HABIT_ENDPOINTS(ROW)                                                                           \
  ROW(create_habit,               Post,      "/api/habits/",                        records::Habit, CreateHabitRequest) \
  ROW(update_habit,               Put,       "/api/habits/{}",                      records::Habit, UpdateHabitRequest) \
  ROW(archive_habit,              PostEmpty, "/api/habits/{}/archive",              records::Habit)               \
  ROW(unarchive_habit,            PostEmpty, "/api/habits/{}/unarchive",            records::Habit)               \
  ROW(delete_habit,               Delete,    "/api/habits/{}")                                                    \
  ROW(list_habit_categories,      Get,       "/api/habits/categories",              std::vector<records::HabitCategory>) \
  ROW(create_habit_category,      Post,      "/api/habits/categories",              records::HabitCategory, WriteHabitCategoryRequest) \
  ROW(update_habit_category,      Put,       "/api/habits/categories/{}",           records::HabitCategory, WriteHabitCategoryRequest) \
  ROW(archive_habit_category,     PostEmpty, "/api/habits/categories/{}/archive",   records::HabitCategory)       \
  ROW(unarchive_habit_category,   PostEmpty, "/api/habits/categories/{}/unarchive", records::HabitCategory)       \
  ROW(put_habit_check_in,         Put,       "/api/habits/{}/check-ins/{}",         records::CheckIn, WriteCheckInRequest) \
  ROW(delete_habit_check_in,      Delete,    "/api/habits/{}/check-ins/{}")
// clang-format on

KORVELLA_HABIT_ENDPOINTS(KORVELLA_DECLARE_OPERATION)

inline constexpr Endpoint k_habit_endpoints[] = {KORVELLA_HABIT_ENDPOINTS(KORVELLA_LIST_ENDPOINT)};

// Left at its defaults, it asks for unarchived habits and names no week.
struct HabitListOptions {
  // A view that owns nothing: its text must stay alive until list_habits has built the query.
  std::optional<std::string_view> week_start;  // the first day of the week wanted
  bool include_archived = false;
};

// GET /api/habits/ with "weekStart" when given, "include=all" always, and
// "includeArchived=true" when archived habits are wanted.
[[nodiscard]] Result<std::vector<records::Habit>> list_habits(api::TokenSession& session,
                                                              const HabitListOptions& options = {});

}  // namespace korvella::endpoints
