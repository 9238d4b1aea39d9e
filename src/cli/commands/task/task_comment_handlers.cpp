/*
 * Lists, adds, replaces and deletes the comments of a task through one core::tasks call per
 * command. The body or the confirmation is dealt with before open_session, so a failed read or a
 * refused deletion ends the command without a session. A dry run takes two forms: adding returns a
 * preview built from the arguments and the body, while replacing and deleting open the session as
 * usual and pass apply = false to the core call.
 */
#include <fmt/format.h>

#include "base/try.hpp"
#include "cli/commands/task/task_commands.hpp"
#include "cli/write_gate.hpp"
#include "cli/content_input.hpp"
#include "cli/dry_run_previews.hpp"
#include "core/tasks/comments.hpp"

namespace korvella::cli {

ExitResult run_task_comment_list(const GlobalArgs& globals, const TaskCommentListArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  TRY_ASSIGN(core::OpOutcome outcome, core::tasks::list_task_comments(session, session.dek, args.task_id));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_task_comment_add(const GlobalArgs& globals, const TaskCommentAddArgs& args) {
  TRY_ASSIGN(const SecretString body, read_content_field(globals.content_file, "task comment add", "body"));
  // The preview gets its own string copy of the body; the SecretString stays whole and alive
  // because the create call below takes a view into it.
  const CommentPreviewInput preview_input{.task_id = args.task_id, .body = std::string(body.view())};
  if (auto preview = dry_run_comment_preview(globals.dry_run, preview_input))
    return print_op_outcome(globals.json, std::move(*preview));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  TRY_ASSIGN(core::OpOutcome outcome,
             core::tasks::create_task_comment(session, session.dek, args.task_id, body.view()));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_task_comment_set(const GlobalArgs& globals, const TaskCommentSetArgs& args) {
  TRY_ASSIGN(const SecretString body, read_content_field(globals.content_file, "task comment set", "body"));
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  // The new body is read even in a dry run, so a dry run of this command needs content as well as
  // a session.
  TRY_ASSIGN(core::OpOutcome outcome,
             core::tasks::update_task_comment(session, session.dek, args.task_id, args.comment_id,
                                              body.view(), gate.apply));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_task_comment_rm(const GlobalArgs& globals, const TaskCommentRmArgs& args) {
  TRY_ASSIGN(const WriteGate gate, destructive_gate(globals, fmt::format("Delete comment {} from task {}?",
                                                                    args.comment_id, args.task_id)));
  // A refusal has to stop here: it carries apply = false just as a dry run does, so without this
  // test a "no" would open the session and run on as a dry run.
  if (gate.declined) return finish_declined();
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(core::OpOutcome outcome,
             core::tasks::delete_task_comment(opened.session, args.task_id, args.comment_id, gate.apply));
  return print_op_outcome(globals.json, std::move(outcome));
}

}  // namespace korvella::cli
