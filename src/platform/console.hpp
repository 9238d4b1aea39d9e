#pragma once

#include <cstddef>
#include <string_view>

#include "base/secret.hpp"
#include "platform/system_error.hpp"

namespace korvella::platform {

bool stdin_is_terminal();
bool stdout_is_terminal();
bool stderr_is_terminal();

// The width in columns of the terminal standard output (standard error) is, or
// 0 when it is a pipe or a file, or a terminal that does not say its width.
std::size_t stdout_terminal_columns();
std::size_t stderr_terminal_columns();

// Writes a prompt on standard error, without a line break, and flushes it.
// Prompts never go to standard output, which carries results only. A prompt
// is one line as printable_text leaves it: a question that names what the
// service sent (a claimer, a fingerprint) cannot rewrite itself. The hidden
// prompt below is written the same way.
void write_prompt(std::string_view prompt);

// Shows the prompt on standard error and reads one line from the controlling
// terminal (or standard input when that is the terminal) with echo off. Echo comes
// back on every path: a normal return, a read error, and a process ended by
// Ctrl-C, SIGTERM, SIGHUP or SIGQUIT. After the answer a line break is written on
// standard error. The line break (and a carriage return before it) is not part of
// the answer; the end of input gives the text read so far.
SysResult<SecretString> read_hidden_line(std::string_view prompt);

// The same against a given terminal and prompt descriptor.
SysResult<SecretString> read_hidden_line_from(int terminal_fd, int prompt_fd, std::string_view prompt);

}  // namespace korvella::platform
