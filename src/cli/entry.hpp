#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "cli/command_spec.hpp"

namespace korvella::cli {

// The whole run of `korvella`: parse, dispatch, exit status.
int main_entry(int argc, char** argv);

// The same run against a given command tree; help and version text go to `out`,
// usage errors and error lines to `err`.
int run_program(const CommandSpec& root, std::span<const std::string> args, std::ostream& out,
                std::ostream& err);

}  // namespace korvella::cli
