#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command_spec.hpp"
#include "cli/global_args.hpp"
#include "cli/parsed_command.hpp"

namespace korvella::testing {

// A small command tree with the argument shapes the real tree uses: groups,
// nested groups, positionals, lists, numbers, choices, conflicts, aliases and a
// hidden command. Its handlers record what they were given.
cli::CommandSpec test_command_tree();

struct HandlerCall {
  std::string handler;
  cli::GlobalArgs globals;
  cli::ParsedCommand command;
};

// The last call of a test handler, reset by reset_handler_calls().
const std::optional<HandlerCall>& last_handler_call();
void reset_handler_calls();

// What the "fail" command's handler returns next.
void set_failing_result(ExitResult result);

}  // namespace korvella::testing
