#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvella::core::tasks {

// The scope that reaches one occurrence of a recurring task, and the one a
// write or a deletion takes when none is named.
inline constexpr std::string_view k_this_occurrence = "ThisOccurrence";

// The scope as given, "ThisOccurrence" when none is. It is neither checked nor
// respelled here: what a scope means, and whether a text is one, is the
// service's to decide. It reaches a request path only as a percent-encoded
// query value, so no scope can add query members of its own.
std::string recurrence_scope_or_default(const std::optional<std::string>& scope);

}  // namespace korvella::core::tasks
