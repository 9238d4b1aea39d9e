#pragma once

#include <string>
#include <vector>

#include "cli/command_spec.hpp"

namespace korvella::cli {

// Faults in a command tree that the parser would otherwise meet at run time (or
// never): a leaf without a handler, a group with a handler or positionals, names
// that collide, constraints naming unknown arguments, defaults that do not parse.
// One text per fault; empty for a sound tree.
std::vector<std::string> definition_problems(const CommandSpec& root);

}  // namespace korvella::cli
