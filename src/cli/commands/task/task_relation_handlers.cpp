/*
 * Lists, creates and deletes relations between tasks. Creating settles its local input first, the
 * label of a custom relation and then the preview, and opens a session only if no preview came
 * back. Deleting asks first, and its dry run still goes through the session to the core call.
 */
#include <fmt/format.h>

#include "base/try.hpp"
#include "cli/commands/task/task_commands.hpp"
#include "cli/write_gate.hpp"
#include "cli/content_input.hpp"
#include "cli/dry_run_previews.hpp"
#include "core/tasks/relations.hpp"

namespace korvella::cli {

ExitResult run_task_relation_list(const GlobalArgs& globals, const TaskRelationListArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  TRY_ASSIGN(core::OpOutcome outcome, core::tasks::list_task_relations(session, session.dek, args.task_id));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_task_relation_add(const GlobalArgs& globals, const TaskRelationAddArgs& args) {
  // Only a custom relation has content: its label. Any other kind reads nothing.
  std::optional<SecretString> label;
  if (core::tasks::is_custom_relation_kind(args.kind)) {
    // This assigns to the label declared outside the block; a new variable here would end at the
    // brace and leave the outer one empty.
    TRY_ASSIGN(label, read_relation_label_content(globals.content_file, "task relation add", "custom label"));
  }
  const TaskRelationPreviewInput preview_input{
      .source_task_id = args.source_task_id,
      .target_task_id = args.target_task_id,
      .kind = args.kind,
      .custom_label = label ? std::optional(std::string(label->view())) : std::nullopt,
  };
  // A preview ends the command before the session is opened, with the custom label already read.
  if (auto preview = dry_run_task_relation_preview(globals.dry_run, preview_input))
    return print_op_outcome(globals.json, std::move(*preview));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  // An unset label stays nullopt, so the core call can tell "no label" from an empty one. A set
  // label is passed as a view, so the SecretString has to outlive that call.
  const std::optional<std::string_view> label_text = label ? std::optional(label->view()) : std::nullopt;
  TRY_ASSIGN(core::OpOutcome outcome,
             core::tasks::create_task_relation(session, session.dek, args.source_task_id, args.target_task_id,
                                               args.kind, label_text));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_task_relation_rm(const GlobalArgs& globals, const TaskRelationRmArgs& args) {
  TRY_ASSIGN(const WriteGate gate, destructive_gate(globals, fmt::format("Delete relation {} from task {}?",
                                                                    args.relation_id, args.task_id)));
  if (gate.declined) return finish_declined();
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(core::OpOutcome outcome,
             core::tasks::delete_task_relation(opened.session, args.task_id, args.relation_id, gate.apply));
  return print_op_outcome(globals.json, std::move(outcome));
}

}  // namespace korvella::cli
