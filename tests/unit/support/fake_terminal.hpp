#pragma once

#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal.hpp"

namespace korvella::testing_support {

// Scripted standard input: a terminal with typed lines (and hidden answers), or
// a pipe with its content. Records what was asked so tests can check that
// nothing was.
class FakeTerminal final : public platform::Terminal {
 public:
  using Line = std::expected<std::string, std::string>;

  static FakeTerminal terminal(std::vector<Line> lines, std::vector<Line> hidden = {});
  static FakeTerminal pipe(std::expected<std::optional<std::string>, std::string> content);

  bool stdin_is_terminal() override { return m_terminal; }
  void prompt(std::string_view text) override { m_prompts.emplace_back(text); }
  platform::Utf8ReadResult read_line() override;
  platform::Utf8ReadResult read_to_end() override;
  std::expected<std::optional<SecretString>, std::string> read_piped_input() override;
  platform::SysResult<SecretString> read_hidden_line(std::string_view prompt) override;

  // Every prompt shown, hidden ones included, in order.
  const std::vector<std::string>& prompts() const { return m_prompts; }
  int lines_read() const { return m_lines_read; }
  int pipe_reads() const { return m_pipe_reads; }

 private:
  bool m_terminal = false;
  std::deque<Line> m_lines;
  std::deque<Line> m_hidden;
  // A pipe that never ends within the wait holds no content.
  std::expected<std::optional<std::string>, std::string> m_piped = std::optional<std::string>{};
  std::vector<std::string> m_prompts;
  int m_lines_read = 0;
  int m_pipe_reads = 0;
};

}  // namespace korvella::testing_support
