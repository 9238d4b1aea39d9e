#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"

namespace korvella::cli {

// What the content readers and the confirmation gate need from standard input
// and the console: one real implementation for the process, fakes in tests.
class UserInput {
 public:
  virtual ~UserInput() = default;

  // Whether standard input is an interactive terminal rather than a pipe or a file.
  virtual bool stdin_is_terminal() = 0;
  // Writes a prompt to standard error without a line break, flushed.
  virtual void prompt(std::string_view text) = 0;
  // One line typed at the terminal, with its line break; empty at the end of
  // input. The error is the failure's own text.
  virtual std::expected<SecretString, std::string> read_line() = 0;
  // Everything piped into standard input; nothing when it did not end in time.
  virtual Result<std::optional<SecretString>> read_piped_input() = 0;
};

// The process's own standard input and standard error.
UserInput& process_user_input();

}  // namespace korvella::cli
