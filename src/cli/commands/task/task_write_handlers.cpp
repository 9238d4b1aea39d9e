/*
 * Turns the parsed arguments of the task write commands into create and update calls on the task
 * core and prints their outcome. Title and details come from the content input, everything else
 * from flags, and the small builders merge both into one input struct. Adding answers a dry run
 * with a local preview before a session is opened; updates pass a write gate first and hand its
 * answer on to update_task. A step that fails ends the handler with that error.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "cli/commands/task/task_commands.hpp"
#include "cli/write_gate.hpp"
#include "cli/content_input.hpp"
#include "cli/dry_run_previews.hpp"
#include "cli/session_access.hpp"
#include "core/tasks/create_task.hpp"
#include "core/tasks/update_task.hpp"

namespace korvella::cli {
namespace {

// Copies the text out of its secret holder because the preview carries plain strings. Absent
// details stay absent instead of turning into an empty text.
std::optional<std::string> details_text(const std::optional<SecretString>& details) {
  if (!details) return std::nullopt;
  return std::string(details->view());
}

// Copies from the content rather than moving, since run_task_add still needs it whole for
// create_input on a real run. Labels go in as the plain list, so a preview without labels shows an
// empty array where create_input carries no list.
TaskPreviewInput add_preview_input(const TitleContent& content, const TaskAddArgs& args) {
  return TaskPreviewInput{
      .title = std::string(content.title.view()),
      .details = details_text(content.details),
      .project_id = args.project,
      .project_section_id = args.section,
      .workflow_state_id = args.workflow_state,
      .assignee_user_id = args.assignee_user,
      .assignee_agent_id = args.assignee_agent,
      .parent_task_id = args.parent,
      .due_at = args.due,
      .duration_minutes = args.duration,
      .priority = args.priority,
      .label_ids = args.label,
      .recurrence_frequency = args.recur,
  };
}

// No --label means "no labels given", never an empty list.
std::optional<std::vector<std::string>> given_labels(const std::vector<std::string>& labels) {
  if (labels.empty()) return std::nullopt;
  return labels;
}

core::tasks::CreateTaskArgs create_input(TitleContent content, const TaskAddArgs& args) {
  return core::tasks::CreateTaskArgs{
      .title = std::move(content.title),
      .details = std::move(content.details),
      .project_id = args.project,
      .project_section_id = args.section,
      .workflow_state_id = args.workflow_state,
      .assignee_user_id = args.assignee_user,
      .assignee_agent_id = args.assignee_agent,
      .parent_task_id = args.parent,
      .due_at = args.due,
      .duration_minutes = args.duration,
      .priority = args.priority,
      .label_ids = given_labels(args.label),
      .recurrence_frequency = args.recur,
  };
}

// Three outcomes: --blocked gives true, --no-blocked gives false, and neither gives nothing, so an
// edit that does not mention blocking carries no value for it.
std::optional<bool> blocked_value(const TaskSetArgs& args) {
  if (args.blocked) return true;
  if (args.no_blocked) return false;
  return std::nullopt;
}

// --clear-labels is the only way to ask for no labels at all.
std::optional<std::vector<std::string>> label_change(const TaskSetArgs& args) {
  // An empty vector and nullopt differ here: the first asks for no labels, the second carries no
  // label change. This test comes first, so --clear-labels wins over --label values.
  if (args.clear_labels) return std::vector<std::string>();
  return given_labels(args.label);
}

core::tasks::TaskUpdate update_input(std::optional<TitleContent> content, const TaskSetArgs& args) {
  core::tasks::TaskUpdate update{
      .id = args.id,
      .project_id = args.project,
      .project_section_id = args.section,
      .workflow_state_id = args.workflow_state,
      .assignee_user_id = args.assignee_user,
      .assignee_agent_id = args.assignee_agent,
      .clear_assignee = args.clear_assignee,
      .parent_task_id = args.parent,
      .clear_parent = args.clear_parent,
      .due_at = args.due,
      .duration_minutes = args.duration,
      .priority = args.priority,
      .is_blocked = blocked_value(args),
      .label_ids = label_change(args),
      .recurrence_scope = args.scope,
  };
  // Without content both fields stay unset. A content of one line sets the title and leaves
  // details empty of a value.
  if (content) {
    update.title = std::move(content->title);
    update.details = std::move(content->details);
  }
  return update;
}

}  // namespace

ExitResult run_task_add(const GlobalArgs& globals, const TaskAddArgs& args) {
  TRY_ASSIGN(TitleContent content, read_title_content(globals.content_file, "task add"));
  // The preview input is built on every run, but only a dry run yields an outcome here, and it
  // returns before open_session is reached.
  if (auto preview = dry_run_task_preview(globals.dry_run, add_preview_input(content, args)))
    return print_op_outcome(globals.json, std::move(*preview));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  TRY_ASSIGN(core::OpOutcome outcome,
             core::tasks::create_task(session, session.dek, create_input(std::move(content), args)));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_task_set(const GlobalArgs& globals, const TaskSetArgs& args) {
  // Read before the gate, so unreadable content is reported without a question being asked first.
  // On a terminal without --content-file this gives nothing and does not prompt, which lets an
  // edit made of flags alone go through.
  TRY_ASSIGN(std::optional<TitleContent> content, read_optional_title_content(globals.content_file));
  // Only an edit reaching beyond one occurrence of a series asks.
  TRY_ASSIGN(
      const WriteGate gate,
      scope_beyond_this_occurrence(args.scope)
          ? destructive_gate(globals, fmt::format("Update task {} across the recurring series?", args.id))
          : write_gate(globals));
  // A declined question leaves before a session is opened or an update is built.
  if (gate.declined) return finish_declined();
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  TRY_ASSIGN(
      core::OpOutcome outcome,
      core::tasks::update_task(session, session.dek, update_input(std::move(content), args), gate.apply,
                               core::sharing::kept_agent_secrets(credential_store(), session.email)));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_task_block(const GlobalArgs& globals, std::string_view id, bool blocked) {
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  // Only the id and the blocked state are set; every other field keeps its default, so no other
  // change is requested.
  const core::tasks::TaskUpdate update{.id = std::string(id), .is_blocked = blocked};
  // Blocking never moves the task: no agent is sealed to.
  TRY_ASSIGN(core::OpOutcome outcome, core::tasks::update_task(session, session.dek, update, gate.apply, {}));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_task_mark_blocked(const GlobalArgs& globals, const TaskIdArgs& args) {
  return run_task_block(globals, args.id, true);
}

ExitResult run_task_mark_unblocked(const GlobalArgs& globals, const TaskIdArgs& args) {
  return run_task_block(globals, args.id, false);
}

}  // namespace korvella::cli
