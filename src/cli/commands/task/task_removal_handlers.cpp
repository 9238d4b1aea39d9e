/*
 * Deletes a task, repairs a recurring one and reorders subtasks, all along the same path from gate
 * to session, core call and printer. The first two pass the destructive gate and can be declined;
 * reordering passes the plain one.
 */
#include <fmt/format.h>

#include "base/try.hpp"
#include "cli/commands/task/task_commands.hpp"
#include "cli/write_gate.hpp"
#include "core/tasks/recurrence_repair.hpp"
#include "core/tasks/subtask_reorder.hpp"
#include "core/tasks/task_deletion.hpp"

namespace korvella::cli {

ExitResult run_task_rm(const GlobalArgs& globals, const TaskRmArgs& args) {
  TRY_ASSIGN(const WriteGate gate, destructive_gate(globals, fmt::format("Delete task {}?", args.id)));
  if (gate.declined) return finish_declined();
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  // The scope reaches the core call as given; the question asked above names only the task id.
  TRY_ASSIGN(core::OpOutcome outcome,
             core::tasks::delete_task(session, session.dek, args.id, args.scope, gate.apply));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_task_repair_recurrence(const GlobalArgs& globals, const TaskRepairRecurrenceArgs& args) {
  // A repair is confirmed like a deletion, and the question shows both ids: args.id is the task to
  // repair, args.from the occurrence it is repaired from.
  TRY_ASSIGN(const WriteGate gate,
             destructive_gate(globals, fmt::format("Repair recurring task {} from readable occurrence {}?",
                                                   args.id, args.from)));
  if (gate.declined) return finish_declined();
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  TRY_ASSIGN(core::OpOutcome outcome,
             core::tasks::repair_recurrence_content(session, session.dek, args.id, args.from, gate.apply));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_task_reorder(const GlobalArgs& globals, const TaskReorderArgs& args) {
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  // The parent and the list of ids go on unchecked by this handler, so a wrong or repeated id is a
  // matter for the core call.
  TRY_ASSIGN(core::OpOutcome outcome,
             core::tasks::reorder_subtasks(session, session.dek, args.parent, args.ids, gate.apply));
  return print_op_outcome(globals.json, std::move(outcome));
}

}  // namespace korvella::cli
