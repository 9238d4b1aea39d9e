#pragma once

#include <span>
#include <string>

#include "cli/command_spec.hpp"

namespace korvella::cli {

// The help page of the last command of the path (the root first), built from the
// declarations: about text, usage line, subcommands, positionals, options, each
// in definition order with its help text as declared.
std::string render_help(std::span<const CommandSpec* const> path);

// "Usage: korvella task add [OPTIONS] --project <PROJECT>".
std::string render_usage(std::span<const CommandSpec* const> path);

}  // namespace korvella::cli
