#include "session/console_input.hpp"

#include <unistd.h>

#include <cerrno>
#include <expected>
#include <system_error>

#include "base/text.hpp"
#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "session/environment.hpp"

namespace korvella::session {
namespace {

constexpr std::string_view k_not_utf8 = "stream did not contain valid UTF-8";

using ReadOutcome = std::expected<crypto::SecretString, std::string>;

std::string system_text(int error) { return std::system_category().message(error); }

// Byte by byte, so nothing past the line is taken from standard input.
ReadOutcome read_stdin_line() {
  crypto::SecretString line;
  for (;;) {
    char c = 0;
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_text(errno));
    }
    if (got == 0) break;
    line.push_back(c);
    if (c == '\n') break;
  }
  if (!is_valid_utf8(line.view())) return std::unexpected(std::string(k_not_utf8));
  return line;
}

ReadOutcome read_stdin_to_end() {
  crypto::SecretString text;
  char piece[4096];
  ReadOutcome outcome;
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      outcome = std::unexpected(system_text(errno));
      break;
    }
    if (got == 0) {
      outcome = is_valid_utf8(text.view()) ? ReadOutcome(std::move(text))
                                           : std::unexpected(std::string(k_not_utf8));
      break;
    }
    text.append(std::string_view(piece, static_cast<std::size_t>(got)));
  }
  crypto::wipe(piece, sizeof piece);
  return outcome;
}

// Only carriage returns and line feeds, and only at the end.
void drop_line_breaks(crypto::SecretString& text) {
  while (!text.empty() && (text.view().back() == '\n' || text.view().back() == '\r')) text.pop_back();
}

}  // namespace

bool stdin_is_terminal() { return platform::stdin_is_terminal(); }

Result<std::string> prompt_line(std::string_view prompt) {
  platform::write_prompt(prompt);
  auto line = read_stdin_line();
  if (!line) return std::unexpected(CliError::config("could not read input: " + line.error()));
  return std::string(trim_white_space(line->view()));
}

Result<crypto::SecretString> read_login_password() {
  const bool terminal = stdin_is_terminal();
  if (!terminal) {
    auto piped = read_stdin_to_end();
    if (!piped)
      return std::unexpected(CliError::config("could not read password from stdin: " + piped.error()));
    drop_line_breaks(*piped);
    if (!piped->empty()) return std::move(*piped);
  }
  if (auto from_env = platform::env_var(k_env_password); from_env && !from_env->empty()) {
    crypto::SecretString password(*from_env);
    crypto::wipe(from_env->data(), from_env->size());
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
