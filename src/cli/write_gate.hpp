#pragma once

#include <string_view>

#include "base/cli_error.hpp"
#include "base/try.hpp"
#include "cli/confirmation_gate.hpp"
#include "cli/global_args.hpp"
#include "cli/outcome_printer.hpp"
#include "cli/session_access.hpp"
#include "core/view/output_flags.hpp"

// The decision every write takes before it opens the session: a refused or
// declined write needs no login and sends nothing.
namespace korvella::cli {

struct WriteGate {
  bool declined = false;  // print "korvella: aborted." and stop
  bool apply = false;     // false: a dry run, which writes nothing
};

// A write that is not destructive only learns whether it is a dry run: it
// never asks and needs no --yes.
[[nodiscard]] Result<WriteGate> write_gate(const GlobalArgs& globals);
// A destructive one asks "{question} [y/N] " on a terminal and needs --yes
// when standard input is not one; a dry run asks nothing.
[[nodiscard]] Result<WriteGate> destructive_gate(const GlobalArgs& globals, std::string_view question);

// The rest of a write past the gate: a declined one stops with "aborted.";
// otherwise the session is opened (also for a dry run, whose preview the
// operation builds from what it reads) and `operation(session, apply)`'s
// outcome printed.
template <class Operation>
ExitResult gated_write(const GlobalArgs& globals, const WriteGate& gate, Operation&& operation) {
  if (gate.declined) return finish_declined();
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(core::OpOutcome outcome, operation(opened.session, gate.apply));
  return print_op_outcome(globals.json, std::move(outcome));
}

// The gate and the rest in one step, for a write whose question needs nothing
// read first.
template <class Operation>
ExitResult gated_write(const GlobalArgs& globals, bool destructive, std::string_view question,
                       Operation&& operation) {
  TRY_ASSIGN(const WriteGate gate, destructive ? destructive_gate(globals, question) : write_gate(globals));
  return gated_write(globals, gate, std::forward<Operation>(operation));
}

inline core::view::OutputFlags output_flags(const GlobalArgs& globals) { return {globals.json, globals.quiet}; }

}  // namespace korvella::cli
