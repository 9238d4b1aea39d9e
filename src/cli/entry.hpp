#pragma once

#include <functional>
#include <iosfwd>
#include <span>
#include <string>

#include "cli/command_line.hpp"
#include "cli/command_spec.hpp"

namespace korvella::cli {

// The whole run of `korvella`: parse, dispatch, the update notice, exit status.
int main_entry(int argc, char** argv);

// What runs after a parsed command, whatever its outcome; not after a usage
// error, help or the version.
using AfterCommand = std::function<void(const Cli&)>;

// The same run against a given command tree; help and version text go to `out`,
// usage errors and error lines to `err`; help pages are wrapped to `help_widths`.
int run_program(const CommandSpec& root, std::span<const std::string> args, std::ostream& out,
                std::ostream& err, const AfterCommand& after_command = {}, HelpWidths help_widths = {});

// Whether the command is one after which no update notice runs: the MCP server
// and `self-update` itself.
bool skips_update_notice(const ParsedCommand& command);

}  // namespace korvella::cli
