/*
 * Picks the argument record for a command; without a handler, the first bound argument decides the
 * type.
 */
#include "cli/command_spec.hpp"

namespace korvella::cli {

std::any CommandSpec::new_record() const {
  if (handler) return handler.new_record();
  for (const ArgSpec& arg : args) {
    if (arg.field.bound()) return arg.field.new_record();
  }
  return std::any(NoArgs{});
}

}  // namespace korvella::cli
