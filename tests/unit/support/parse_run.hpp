#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/parsed_command.hpp"

namespace korvella::testing {

// One command line run through the parser: its outcome and what it printed.
struct ParseRun {
  cli::ParseOutcome outcome;
  std::string out;
  std::string err;

  bool parsed() const { return std::holds_alternative<cli::Cli>(outcome); }
  const cli::Cli& cli() const { return std::get<cli::Cli>(outcome); }
  const cli::ParsedCommand& command() const { return cli().command; }
  int exit_code() const { return std::get<cli::ParserExit>(outcome).code; }
};

inline ParseRun parse_with(const cli::CommandSpec& root, std::string_view version,
                           std::vector<std::string> args) {
  std::ostringstream out;
  std::ostringstream err;
  cli::ParseOutcome outcome = cli::parse_command_line(root, version, args, out, err);
  return {std::move(outcome), out.str(), err.str()};
}

}  // namespace korvella::testing
