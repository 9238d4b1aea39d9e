#include "core/tasks/recurrence_scope.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace korvella::core::tasks {

Result<std::string> canonical_recurrence_scope(const std::optional<std::string>& scope) {
  if (!scope) return std::string(k_this_occurrence);
  const std::string folded = ascii_lowercase(*scope);
  for (const std::string_view known : {k_this_occurrence, k_this_and_following, k_entire_series})
    if (folded == ascii_lowercase(known)) return std::string(known);
  return std::unexpected(
      CliError::config(fmt::format("unknown recurrence scope \"{}\": use {}, {} or {}", *scope,
                                   k_this_occurrence, k_this_and_following, k_entire_series)));
}

}  // namespace korvella::core::tasks
