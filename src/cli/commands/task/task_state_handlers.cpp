/*
 * Runs six state commands through one helper. Each handler only picks a core function and passes
 * its address; run_state_change then takes the gate, opens the session, calls that function and
 * prints the outcome.
 */
#include "base/try.hpp"
#include "cli/commands/task/task_commands.hpp"
#include "cli/write_gate.hpp"
#include "core/tasks/state_actions.hpp"

namespace korvella::cli {
namespace {

using StateOperation = Result<core::OpOutcome> (*)(session::Session&, ByteView, std::string_view, bool);

// The six state changes: never asked, applied at once unless --dry-run, no content read.
ExitResult run_state_change(const GlobalArgs& globals, std::string_view id, StateOperation operation) {
  // Only gate.apply is used: this gate asks no question, so there is no refusal to test for.
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  // A dry run comes this far too and differs only in the last argument, which is then false.
  TRY_ASSIGN(core::OpOutcome outcome, operation(session, session.dek, id, gate.apply));
  return print_op_outcome(globals.json, std::move(outcome));
}

}  // namespace

// The core function has to match StateOperation in its parameters and result, or taking its
// address here does not compile. A state change that needs more than an id cannot use this helper.
ExitResult run_task_done(const GlobalArgs& globals, const TaskIdArgs& args) {
  return run_state_change(globals, args.id, &core::tasks::complete_task);
}
ExitResult run_task_reopen(const GlobalArgs& globals, const TaskIdArgs& args) {
  return run_state_change(globals, args.id, &core::tasks::reopen_task);
}
ExitResult run_task_cancel(const GlobalArgs& globals, const TaskIdArgs& args) {
  return run_state_change(globals, args.id, &core::tasks::cancel_task);
}
ExitResult run_task_skip(const GlobalArgs& globals, const TaskIdArgs& args) {
  return run_state_change(globals, args.id, &core::tasks::skip_task);
}
ExitResult run_task_pause(const GlobalArgs& globals, const TaskIdArgs& args) {
  return run_state_change(globals, args.id, &core::tasks::pause_task);
}
ExitResult run_task_resume(const GlobalArgs& globals, const TaskIdArgs& args) {
  return run_state_change(globals, args.id, &core::tasks::resume_task);
}

}  // namespace korvella::cli
