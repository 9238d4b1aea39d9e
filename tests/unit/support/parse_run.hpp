#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/command_tree.hpp"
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

// One command line through korvella's own command tree.
inline ParseRun parse_cli(std::vector<std::string> args) {
  static const cli::CommandSpec root = cli::define_cli();
  return parse_with(root, "0.0.0", std::move(args));
}

// The record a command line that must parse fills (a default one, and a
// failure, when it does not).
template <class Args>
Args args_of(std::vector<std::string> line) {
  ParseRun r = parse_cli(std::move(line));
  EXPECT_TRUE(r.parsed()) << r.err;
  return r.parsed() ? r.command().args<Args>() : Args{};
}

}  // namespace korvella::testing
