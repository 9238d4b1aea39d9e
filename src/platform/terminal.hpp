#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/secret.hpp"
#include "platform/system_error.hpp"
#include "platform/utf8_reading.hpp"

namespace korvella::platform {

// How long a write command waits for the whole of piped standard input to end.
inline constexpr std::chrono::milliseconds k_stdin_wait{1500};

// Standard input and the console, as every reader of typed or piped text sees
// them: the one real implementation for the process, and fakes in tests. What
// they read may be a password or content to seal, so it stays in wiping storage.
class Terminal {
 public:
  virtual ~Terminal() = default;

  // Whether standard input is an interactive terminal rather than a pipe or a file.
  virtual bool stdin_is_terminal() = 0;
  // Writes a prompt on standard error, without a line break, flushed. Prompts
  // never go to standard output, which carries results only.
  virtual void prompt(std::string_view text) = 0;
  // One line of standard input, its line break included when there is one;
  // empty at the end of input.
  virtual Utf8ReadResult read_line() = 0;
  // Everything on standard input up to its end.
  virtual Utf8ReadResult read_to_end() = 0;
  // Everything piped into standard input, or nothing when it did not end within
  // k_stdin_wait (a writer that keeps the pipe open must not hold the command).
  virtual std::expected<std::optional<SecretString>, std::string> read_piped_input() = 0;
  // The prompt, then one line read from the terminal with echo off; without its
  // line break (and a carriage return before it).
  virtual SysResult<SecretString> read_hidden_line(std::string_view prompt) = 0;
};

// The process's own standard input, standard error and controlling terminal.
Terminal& process_terminal();

}  // namespace korvella::platform
