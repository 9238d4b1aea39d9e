#pragma once

#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"

namespace korvella::platform {
class Terminal;
}

namespace korvella::session {

// Writes the prompt (on standard error: prompts never mix with results) and
// reads one line of standard input, returned without its surrounding white
// space; the empty text at the end of input. The line may be a secret (a
// human-check code), so it stays in wiping storage.
// Config "could not read input: {}" when the line cannot be read.
[[nodiscard]] Result<SecretString> prompt_line(platform::Terminal& terminal, std::string_view prompt);

// The account password for a login, never from the command line: piped
// standard input (only its trailing CR/LF removed), else KORVELLA_PASSWORD as
// it stands, else a hidden "Password: " prompt on the terminal. An empty answer
// from one source moves on to the next.
[[nodiscard]] Result<SecretString> read_login_password(platform::Terminal& terminal);

}  // namespace korvella::session
