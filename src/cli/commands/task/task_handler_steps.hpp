#pragma once

#include <string_view>

#include "base/cli_error.hpp"
#include "cli/confirmation_gate.hpp"
#include "cli/global_args.hpp"
#include "cli/outcome_printer.hpp"
#include "cli/session_access.hpp"

// The steps every task write takes in the same order: content, the gate, the
// session, one core operation, the outcome printer. A failure in one step ends
// the command before the next, so a refused or declined write needs no login
// and sends nothing.
namespace korvella::cli {

// What the confirmation gate decided.
struct Gate {
  bool declined = false;  // print "korvella: aborted." and stop
  bool apply = false;     // false: a dry run, which writes nothing
};

// A write that is not destructive only learns here whether it is a dry run: it
// never asks and needs no --yes.
[[nodiscard]] Result<Gate> write_gate(const GlobalArgs& globals);

// A destructive write asks "{question} [y/N] " on a terminal and needs --yes
// when standard input is not one; a dry run asks nothing.
[[nodiscard]] Result<Gate> destructive_gate(const GlobalArgs& globals, std::string_view question);

}  // namespace korvella::cli
