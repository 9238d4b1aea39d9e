/*
 * Supplies the scope for this occurrence when the caller names none.
 */
#include "core/tasks/recurrence_scope.hpp"

namespace korvella::core::tasks {

std::string recurrence_scope_or_default(const std::optional<std::string>& scope) {
  return scope.value_or(std::string(k_this_occurrence));
}

}  // namespace korvella::core::tasks
