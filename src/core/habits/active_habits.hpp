#pragma once

#include <optional>
#include <string_view>

#include "api/refresh_and_repeat.hpp"
#include "base/cli_error.hpp"
#include "records/habits.hpp"

namespace korvella::core::habits {

// The first active habit whose id is `habit_id` byte for byte, read with the
// week that starts on `week_start` when one is given (its check-ins then hold
// that week's days). Archived habits are not listed, so one is not found
// either: Api 404 "habit {id} not found (active habits only)".
[[nodiscard]] Result<records::Habit> find_active_habit(api::TokenSession& session, std::string_view habit_id,
                                                       std::optional<std::string_view> week_start = std::nullopt);

}  // namespace korvella::core::habits
