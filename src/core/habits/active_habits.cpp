/*
 * Finds one habit by id by listing the active ones and scanning them, passing on the week asked
 * for.
 */
#include "core/habits/active_habits.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "endpoints/habits.hpp"

namespace korvella::core::habits {

Result<records::Habit> find_active_habit(api::TokenSession& session, std::string_view habit_id,
                                         std::optional<std::string_view> week_start) {
  TRY_ASSIGN(std::vector<records::Habit> habits,
             endpoints::list_habits(session, {.week_start = week_start, .include_archived = false}));
  const auto found = std::ranges::find(habits, habit_id, &records::Habit::id);
  if (found == habits.end()) {
    return std::unexpected(CliError::api(404, fmt::format("habit {} not found (active habits only)", habit_id)));
  }
  // The list is a local, kept non-const so that the match can be moved out.
  return std::move(*found);
}

}  // namespace korvella::core::habits
