#include "session/console_input.hpp"

#include <unistd.h>

#include "base/text.hpp"
#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/utf8_reading.hpp"
#include "session/environment.hpp"

namespace korvella::session {
namespace {

// Only carriage returns and line feeds, and only at the end.
void drop_line_breaks(SecretString& text) {
  while (!text.empty() && (text.view().back() == '\n' || text.view().back() == '\r')) text.pop_back();
}

}  // namespace

bool stdin_is_terminal() { return platform::stdin_is_terminal(); }

Result<SecretString> prompt_line(std::string_view prompt) {
  platform::write_prompt(prompt);
  auto line = platform::read_utf8_line(STDIN_FILENO);
  if (!line) return std::unexpected(CliError::config("could not read input: " + line.error()));
  return SecretString(trim_white_space(line->view()));
}

Result<SecretString> read_login_password() {
  const bool terminal = stdin_is_terminal();
  if (!terminal) {
    auto piped = platform::read_utf8_to_end(STDIN_FILENO);
    if (!piped)
      return std::unexpected(CliError::config("could not read password from stdin: " + piped.error()));
    drop_line_breaks(*piped);
    if (!piped->empty()) return std::move(*piped);
  }
  if (auto from_env = platform::env_var(k_env_password); from_env && !from_env->empty()) {
    SecretString password(*from_env);
    wipe(from_env->data(), from_env->size());
    return password;
  }
  if (terminal) {
    auto typed = platform::read_hidden_line("Password: ");
    if (!typed) return std::unexpected(CliError::config("could not read password: " + typed.error().message));
    if (!typed->empty()) return std::move(*typed);
  }
  return std::unexpected(
      CliError::config("provide the account password interactively, via stdin (`… | korvella auth login`), "
                       "or KORVELLA_PASSWORD; never as a command argument"));
}

}  // namespace korvella::session
