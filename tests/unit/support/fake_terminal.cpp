/*
 * Plays back scripted input for code that reads from a terminal or a pipe. The two factories fill
 * either the line queues or the pipe content, and the read methods take from these and count or
 * record the call, even when the scripted result is an error. Visible and hidden lines have
 * separate queues, so a hidden prompt does not use up a typed line.
 */
#include "support/fake_terminal.hpp"

namespace korvella::testing_support {
namespace {

// The next scripted line; the end of input once they run out.
std::expected<SecretString, std::string> next(std::deque<FakeTerminal::Line>& lines) {
  if (lines.empty()) return SecretString();
  auto line = std::move(lines.front());
  lines.pop_front();
  if (!line) return std::unexpected(line.error());
  return SecretString(*line);
}

}  // namespace

FakeTerminal FakeTerminal::terminal(std::vector<Line> lines, std::vector<Line> hidden) {
  FakeTerminal terminal;
  terminal.m_terminal = true;
  terminal.m_lines.assign(lines.begin(), lines.end());
  terminal.m_hidden.assign(hidden.begin(), hidden.end());
  return terminal;
}

FakeTerminal FakeTerminal::pipe(std::expected<std::optional<std::string>, std::string> content) {
  FakeTerminal terminal;
  terminal.m_piped = std::move(content);
  return terminal;
}

platform::Utf8ReadResult FakeTerminal::read_line() {
  ++m_lines_read;
  return next(m_lines);
}

platform::Utf8ReadResult FakeTerminal::read_to_end() {
  ++m_pipe_reads;
  if (!m_piped) return std::unexpected(m_piped.error());
  // No content reads as empty text here, while `read_piped_input` keeps the two apart.
  return SecretString(m_piped->value_or(""));
}

std::expected<std::optional<SecretString>, std::string> FakeTerminal::read_piped_input() {
  ++m_pipe_reads;
  if (!m_piped) return std::unexpected(m_piped.error());
  if (!*m_piped) return std::optional<SecretString>{};
  return std::optional<SecretString>(SecretString(**m_piped));
}

platform::SysResult<SecretString> FakeTerminal::read_hidden_line(std::string_view prompt) {
  m_prompts.emplace_back(prompt);
  auto line = next(m_hidden);
  if (!line) return std::unexpected(platform::SystemError{line.error()});
  return std::move(*line);
}

}  // namespace korvella::testing_support
