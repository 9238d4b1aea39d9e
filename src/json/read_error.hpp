#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "base/cli_error.hpp"

namespace korvella::json {

// The one error of a failed read: what went wrong and where reading stopped.
// The line is 1 plus the line feeds before the position; the column counts bytes
// from the start of that line, so a multi-byte character spans several columns
// and a carriage return is an ordinary byte.
struct JsonReadError {
  std::string message;
  std::size_t line = 1;
  std::size_t column = 0;

  // "{message} at line {line} column {column}".
  std::string text() const;

  friend bool operator==(const JsonReadError&, const JsonReadError&) = default;
};

template <class T>
using ReadResult = std::expected<T, JsonReadError>;

// How a reading failure reaches the rest of the program: the Json variant of
// CliError carrying the error's full text.
CliError to_cli_error(const JsonReadError& error);

}  // namespace korvella::json
