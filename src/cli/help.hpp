#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "cli/command_spec.hpp"

namespace korvella::cli {

// The help page of the last command of the path (the root first), built from the
// declarations: about text, usage line, subcommands, positionals, options, each
// in definition order with its help text as declared. With a width (a
// terminal's columns) lines are broken between words to fit it, each
// continuation under the column its text starts in; without one (0) every
// text stays on the lines it was declared with.
std::string render_help(std::span<const CommandSpec* const> path, std::size_t width = 0);

// "Usage: korvella task add [OPTIONS] --project <PROJECT>"; with a width, items
// that would pass it continue on lines of their own, each item kept whole.
std::string render_usage(std::span<const CommandSpec* const> path, std::size_t width = 0);

}  // namespace korvella::cli
