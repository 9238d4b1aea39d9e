#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"

namespace korvella::core::tasks {

// Which occurrences of a recurring task a write or a deletion reaches.
inline constexpr std::string_view k_this_occurrence = "ThisOccurrence";
inline constexpr std::string_view k_this_and_following = "ThisAndFollowing";
inline constexpr std::string_view k_entire_series = "EntireSeries";

// The scope in its canonical spelling: "ThisOccurrence" when none is given,
// else one of the three scopes with ASCII case ignored (as the confirmation
// gate reads it). Anything else is a `Config` error, before any request, so a
// scope the gate did not recognise can never reach the service.
[[nodiscard]] Result<std::string> canonical_recurrence_scope(const std::optional<std::string>& scope);

}  // namespace korvella::core::tasks
