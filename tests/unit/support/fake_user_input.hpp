#pragma once

#include <deque>
#include <string>
#include <vector>

#include "cli/user_input.hpp"

namespace korvella::testing_support {

// Scripted standard input: a terminal with typed lines, or a pipe with its
// content. Records what was asked so tests can check that nothing was.
class FakeUserInput final : public cli::UserInput {
 public:
  static FakeUserInput terminal(std::vector<std::expected<std::string, std::string>> lines);
  static FakeUserInput pipe(Result<std::optional<std::string>> content);

  bool stdin_is_terminal() override { return m_terminal; }
  void prompt(std::string_view text) override { m_prompts.emplace_back(text); }
  std::expected<SecretString, std::string> read_line() override;
  Result<std::optional<SecretString>> read_piped_input() override;

  const std::vector<std::string>& prompts() const { return m_prompts; }
  int lines_read() const { return m_lines_read; }
  int pipe_reads() const { return m_pipe_reads; }

 private:
  bool m_terminal = false;
  std::deque<std::expected<std::string, std::string>> m_lines;
  Result<std::optional<std::string>> m_piped = std::optional<std::string>{};
  std::vector<std::string> m_prompts;
  int m_lines_read = 0;
  int m_pipe_reads = 0;
};

}  // namespace korvella::testing_support
