/*
 * Reports an argument record mismatch on stderr, then kills the process.
 */
#include "cli/arg_field.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace korvella::cli {

void definition_mismatch(std::string_view id, std::string_view cause) {
  std::fputs(fmt::format("Mismatch between definition and access of `{}`. {}\n", id, cause).c_str(), stderr);
  // Runs no destructors or atexit handlers; returning would break the declared [[noreturn]].
  std::abort();
}

}  // namespace korvella::cli
