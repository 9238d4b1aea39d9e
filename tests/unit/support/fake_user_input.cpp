/*
 * Plays back scripted lines or pipe content as user input, counting reads, including those that
 * give an error or the end of input. Lines are used up as they are read, while pipe content stays
 * and can be read again.
 */
#include "support/fake_user_input.hpp"

namespace korvella::testing_support {

FakeUserInput FakeUserInput::terminal(std::vector<std::expected<std::string, std::string>> lines) {
  FakeUserInput input;
  input.m_terminal = true;
  input.m_lines.assign(lines.begin(), lines.end());
  return input;
}

FakeUserInput FakeUserInput::pipe(Result<std::optional<std::string>> content) {
  FakeUserInput input;
  input.m_piped = std::move(content);
  return input;
}

std::expected<SecretString, std::string> FakeUserInput::read_line() {
  ++m_lines_read;
  if (m_lines.empty()) return SecretString();  // end of input
  auto line = std::move(m_lines.front());
  m_lines.pop_front();
  if (!line) return std::unexpected(line.error());
  return SecretString(*line);
}

Result<std::optional<SecretString>> FakeUserInput::read_piped_input() {
  ++m_pipe_reads;
  if (!m_piped) return std::unexpected(m_piped.error());
  // No content and empty content stay distinct: the first gives an empty optional, the second an
  // empty string inside one.
  if (!*m_piped) return std::optional<SecretString>{};
  return std::optional<SecretString>(SecretString(**m_piped));
}

}  // namespace korvella::testing_support
