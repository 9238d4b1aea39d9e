#pragma once

#include <chrono>
#include <optional>

#include "base/cli_error.hpp"
#include "base/secret.hpp"

namespace korvella::cli {

// How long a write command waits for the whole of piped standard input to end.
inline constexpr std::chrono::milliseconds k_stdin_wait{1500};

// The whole of piped standard input as UTF-8 text, or nothing when it did not
// end within k_stdin_wait. A detached thread does the reading, so a writer that
// keeps the pipe open cannot hold the command: the thread stays blocked until
// the input ends or the process exits, and its late result is dropped.
// A read failure is Config "could not read content from stdin: {}".
[[nodiscard]] Result<std::optional<SecretString>> read_stdin_with_timeout();

}  // namespace korvella::cli
