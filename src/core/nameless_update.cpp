/*
 * Words the refusal of an update without a name over unreadable content: newer_client adds the
 * advice to update korvella, and both forms end with how to give the name.
 */
#include "core/nameless_update.hpp"

#include <fmt/format.h>

namespace korvella::core {

CliError nameless_update_refusal(std::string_view record, bool newer_client) {
  constexpr std::string_view k_how =
      "give its name to replace that content with this update's values (the first line of the content on the "
      "command line, `name` in a tool call)";
  if (newer_client)
    return CliError::refused(
        fmt::format("{} has content written by a newer client; update korvella, or {}", record, k_how));
  return CliError::refused(fmt::format("{} has content this device cannot open; {}", record, k_how));
}

}  // namespace korvella::core
