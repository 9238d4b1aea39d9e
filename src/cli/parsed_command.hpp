#pragma once

#include <any>
#include <string>
#include <vector>

#include "cli/command_spec.hpp"

namespace korvella::cli {

// The command that the parser chose and its argument record, filled by the
// declarations of its arguments.
class ParsedCommand {
 public:
  ParsedCommand() = default;
  ParsedCommand(const CommandSpec* spec, std::vector<std::string> path, std::any args)
      : m_spec(spec), m_path(std::move(path)), m_args(std::move(args)) {}

  // The chosen command's declaration; null only for a default-constructed value.
  const CommandSpec* spec() const { return m_spec; }
  // Command names from the top level down (aliases resolved): {"task", "relation", "add"}.
  const std::vector<std::string>& path() const { return m_path; }

  // The argument record; asking for another type than the command's stops the
  // program (the declarations and the reader disagree).
  template <class Args>
  const Args& args() const {
    return record_of<Args>(m_args);
  }
  const std::any& record() const { return m_args; }

 private:
  const CommandSpec* m_spec = nullptr;
  std::vector<std::string> m_path;
  std::any m_args;
};

}  // namespace korvella::cli
