#pragma once

#include <string_view>

#include "base/try.hpp"
#include "cli/confirmation_gate.hpp"
#include "cli/global_args.hpp"
#include "cli/outcome_printer.hpp"
#include "cli/session_access.hpp"
#include "core/op_outcome.hpp"

namespace korvella::cli {

// The frame of the organization writes: the gate first (a step that is not
// destructive never asks; --dry-run never asks), a declined question ends
// before any login, then the session, the operation with its apply flag and
// the outcome printer. `operation(session, apply)` gives Result<OpOutcome>.
template <class Operation>
ExitResult org_gated_write(const GlobalArgs& globals, bool destructive, std::string_view question,
                           Operation&& operation) {
  TRY_ASSIGN(const ConfirmDecision decision,
             confirm_destructive(globals.dry_run, globals.yes, destructive, question));
  if (decision == ConfirmDecision::Declined) return finish_declined();
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(core::OpOutcome outcome, operation(opened.session, decision == ConfirmDecision::Proceed));
  return print_op_outcome(globals.json, std::move(outcome));
}

}  // namespace korvella::cli
