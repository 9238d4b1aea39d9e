/*
 * Formats a read failure with its position as one line of text and passes that on as a CliError.
 */
#include "json/read_error.hpp"

#include <fmt/format.h>

namespace korvella::json {

std::string JsonReadError::text() const {
  return fmt::format("{} at line {} column {}", message, line, column);
}

CliError to_cli_error(const JsonReadError& error) { return CliError::json(error.text()); }

}  // namespace korvella::json
