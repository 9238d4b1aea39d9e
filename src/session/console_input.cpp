/*
 * Reads what the user supplies at login: a prompted line, or the password from the first source
 * that has one. Failing to read a source ends the attempt with an error, while an empty result
 * lets the search go on.
 */
#include "session/console_input.hpp"

#include "base/text.hpp"
#include "platform/terminal.hpp"
#include "session/environment_password.hpp"

namespace korvella::session {
namespace {

// Only carriage returns and line feeds, and only at the end.
void drop_line_breaks(SecretString& text) {
  while (!text.empty() && (text.view().back() == '\n' || text.view().back() == '\r')) text.pop_back();
}

}  // namespace

Result<SecretString> prompt_line(platform::Terminal& terminal, std::string_view prompt) {
  terminal.prompt(prompt);
  auto line = terminal.read_line();
  if (!line) return std::unexpected(CliError::config("could not read input: " + line.error()));
  return SecretString(trim_white_space(line->view()));
}

Result<SecretString> read_login_password(platform::Terminal& terminal) {
  const bool interactive = terminal.stdin_is_terminal();
  // A pipe is read to its end, not just for one line, so line breaks and spaces inside the
  // password survive. Without a terminal no prompt is ever shown.
  if (!interactive) {
    auto piped = terminal.read_to_end();
    if (!piped)
      return std::unexpected(CliError::config("could not read password from stdin: " + piped.error()));
    drop_line_breaks(*piped);
    if (!piped->empty()) return std::move(*piped);
  }
  if (auto from_env = environment_password()) return std::move(*from_env);
  if (interactive) {
    auto typed = terminal.read_hidden_line("Password: ");
    if (!typed) return std::unexpected(CliError::config("could not read password: " + typed.error().message));
    if (!typed->empty()) return std::move(*typed);
  }
  // Reached when no source gave anything, for example an empty pipe with no password in the
  // environment, or just Enter at the prompt.
  return std::unexpected(
      CliError::config("provide the account password interactively, via stdin (`… | korvella auth login`), "
                       "or KORVELLA_PASSWORD; never as a command argument"));
}

}  // namespace korvella::session
