#pragma once

#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"

namespace korvella::session {

bool stdin_is_terminal();

// Writes the prompt to standard error (prompts never mix with results on
// standard output) and reads one line of standard input, returned without its
// surrounding white space; the empty text at the end of input. The line may be
// a secret (a human-check code), so it stays in wiping storage.
// Config "could not read input: {}" when the line cannot be read.
[[nodiscard]] Result<SecretString> prompt_line(std::string_view prompt);

// The account password for a login, never from the command line: piped
// standard input (its trailing CR/LF removed), else KORVELLA_PASSWORD, else a
// hidden "Password: " prompt on the terminal.
[[nodiscard]] Result<SecretString> read_login_password();

}  // namespace korvella::session
