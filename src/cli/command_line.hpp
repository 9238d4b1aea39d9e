#pragma once

#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>
#include <variant>

#include "cli/command_spec.hpp"
#include "cli/global_args.hpp"
#include "cli/parsed_command.hpp"

namespace korvella::cli {

// The parsed command line: the global flags and the chosen command.
struct Cli {
  GlobalArgs globals;
  ParsedCommand command;
};

// The parser ended the run itself: help or version printed (0), or a usage error
// or a bare group's help printed on standard error (2).
struct ParserExit {
  int code;
};

using ParseOutcome = std::variant<Cli, ParserExit>;

// The columns help pages are wrapped to on each stream: a terminal's width, or
// 0 for a pipe or a file, which get every page exactly as it is declared.
struct HelpWidths {
  std::size_t out = 0;
  std::size_t err = 0;
};

// Parses the arguments (without the program name) against the tree whose root is
// `root`. Help and version go to `out`; usage errors, with the parser's message,
// and the help of a group called with nothing after it go to `err`. The root's
// `version` text is printed by -V/--version on every command.
ParseOutcome parse_command_line(const CommandSpec& root, std::string_view version_text,
                                std::span<const std::string> args, std::ostream& out, std::ostream& err,
                                HelpWidths widths = {});

}  // namespace korvella::cli
