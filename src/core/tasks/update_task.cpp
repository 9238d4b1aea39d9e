/*
 * Carries out a change to an existing task, choosing its road from the task's current record,
 * which is therefore read first. On the private road the stored content is opened, then a choice
 * is made to seal new content, keep the stored one or refuse, and the record and the update are
 * merged into one proposed state. The preview and the request both draw on that state, so a dry
 * run shows the values a write would send for the fields it covers.
 */
#include "core/tasks/update_task.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "core/tasks/move_task_with_crypto.hpp"
#include "core/tasks/recurrence_scope.hpp"
#include "core/tasks/save_task_update.hpp"
#include "core/tasks/written_task_view.hpp"
#include "core/view/json_values.hpp"
#include "core/view/task_content_readers.hpp"
#include "core/view/task_views.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"
#include "endpoints/tasks.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {
namespace {

using view::text_or_null;

// Each choice counts as 0 or 1, so a user id together with clear_assignee gives 2 and is refused.
// An update with none of them passes and keeps the assignee.
Result<void> check_arguments(const TaskUpdate& u) {
  const int assignee_choices =
      u.assignee_user_id.has_value() + u.assignee_agent_id.has_value() + u.clear_assignee;
  if (assignee_choices > 1)
    return std::unexpected(
        CliError::config("pass at most one of assignee_user_id, assignee_agent_id, or clear_assignee"));
  if (u.clear_parent && u.parent_task_id)
    return std::unexpected(CliError::config("pass at most one of parent_task_id or clear_parent"));
  return {};
}

// The crossing when the project change leaves or enters a shared project;
// nothing when neither side is shared.
Result<std::optional<ProjectBoundaryCrossing>> boundary_crossing(session::Session& session,
                                                                 const records::Task& task,
                                                                 const std::string& destination) {
  TRY_ASSIGN(const auto projects, list_account_projects(session));
  const auto* from = find_project(projects, task.project_id);
  const auto* to = find_project(projects, destination);
  // A project missing from the list leaves its pointer null, and the null test comes first in each
  // flag, so that side counts as unshared and is not dereferenced.
  ProjectBoundaryCrossing crossing{task.project_id,
                                   destination,
                                   from && is_shared_project(*from),
                                   from && from->org_id.has_value(),
                                   to && is_shared_project(*to),
                                   to && to->org_id.has_value()};
  if (!crossing.source_shared && !crossing.destination_shared)
    return std::optional<ProjectBoundaryCrossing>();
  return std::optional(std::move(crossing));
}

// Whether the request carries newly sealed content or the stored ciphertext as it is, or the
// update stops.
enum class ContentAction { seal, keep, refuse };

// A new title is enough to seal, even over content that did not open. With neither title nor
// details, stored content is kept whether or not it opened, and a task without any gets an empty
// title sealed. Details alone need the old title beside them, so they are refused when stored
// content did not open.
ContentAction content_action(const TaskUpdate& u, const records::Task& task, bool opened) {
  if (u.title) return ContentAction::seal;
  if (!u.details) return task.encrypted_content ? ContentAction::keep : ContentAction::seal;
  return task.encrypted_content && !opened ? ContentAction::refuse : ContentAction::seal;
}

// The merged values that preview_of and request_of share. Due date, duration, project, section and
// labels are merged in request_of alone.
struct Proposed {
  SecretString title;
  std::optional<SecretString> details;
  std::string priority;
  bool is_blocked = false;
  std::optional<std::string> workflow_state_id;
  Assignees assignees;
  std::string recurrence_scope;
  std::optional<std::string> parent_task_id;
};

Proposed propose(const records::Task& task, const TaskUpdate& u,
                 const std::optional<records::TaskContent>& current, std::string scope) {
  Proposed p;
  // The title stays empty when none was given and nothing opened. content_action keeps that empty
  // title from replacing stored content: such an update either keeps the ciphertext or is refused.
  p.title = u.title ? *u.title : current ? current->title : SecretString();
  p.details = u.details ? u.details : current ? current->details : std::nullopt;
  p.priority = u.priority.value_or(task.priority);
  p.is_blocked = u.is_blocked.value_or(task.is_blocked);
  // Naming the project the task is already in is no move. For a task in p1 with state s1, an
  // update to p2 leaves no state, p2 with s2 gives s2, and p1 keeps s1.
  const bool project_changes = u.project_id && *u.project_id != task.project_id;
  // A workflow state belongs to its project: a move drops the old one.
  p.workflow_state_id = u.workflow_state_id ? u.workflow_state_id
                        : project_changes   ? std::nullopt
                                            : task.workflow_state_id;
  p.assignees = proposed_assignees(task.assignee_user_id, task.assignee_agent_id, u);
  p.recurrence_scope = std::move(scope);
  p.parent_task_id = merge_task_field(task.parent_task_id, u.parent_task_id, u.clear_parent);
  return p;
}

// On the current side, title and details are null when the content did not open. The display name
// appears on that side only, since an update carries just the assignee's id.
nlohmann::json preview_of(const records::Task& task, const std::optional<records::TaskContent>& current,
                          const Proposed& p) {
  return {
      {"current",
       {{"assigneeAgentId", text_or_null(task.assignee_agent_id)},
        {"assigneeDisplayName", text_or_null(task.assignee_display_name)},
        {"assigneeUserId", text_or_null(task.assignee_user_id)},
        {"details", current ? text_or_null(current->details) : nullptr},
        {"isBlocked", task.is_blocked},
        {"parentTaskId", text_or_null(task.parent_task_id)},
        {"priority", task.priority},
        {"title", current ? view::secret_text(current->title) : nullptr},
        {"workflowStateId", text_or_null(task.workflow_state_id)}}},
      {"id", task.id},
      {"proposed",
       {{"assigneeAgentId", text_or_null(p.assignees.agent)},
        {"assigneeUserId", text_or_null(p.assignees.user)},
        {"details", text_or_null(p.details)},
        {"isBlocked", p.is_blocked},
        {"parentTaskId", text_or_null(p.parent_task_id)},
        {"priority", p.priority},
        {"title", view::secret_text(p.title)},
        {"workflowStateId", text_or_null(p.workflow_state_id)}}},
      {"recurrenceScope", p.recurrence_scope},
      {"recurring", task.recurrence_series_id.has_value()},
  };
}

// Builds the complete new state, so whatever the update leaves out is filled from the record
// rather than omitted.
endpoints::UpdateTaskRequest request_of(const records::Task& task, const TaskUpdate& u, std::string content,
                                        const Proposed& p) {
  endpoints::UpdateTaskRequest request;
  request.encrypted_content = std::move(content);
  std::vector<std::string> labels;
  // Presence is tested, not emptiness: an empty list given by the caller removes every label,
  // while an absent one sends back the ids the task has now.
  if (u.label_ids) {
    labels = *u.label_ids;
  } else {
    for (const auto& label : task.label_details) labels.push_back(label.id);
  }
  // These values are matched by position. Several neighbours share a type, such as the assigned
  // user and agent, so swapping two of them would still compile.
  request.placement = {p.parent_task_id,
                       u.due_at ? u.due_at : task.due_at,
                       u.duration_minutes ? u.duration_minutes : task.duration_minutes,
                       u.project_id.value_or(task.project_id),
                       u.project_section_id ? u.project_section_id : task.project_section_id,
                       p.workflow_state_id,
                       p.assignees.user,
                       p.assignees.agent,
                       std::move(labels)};
  request.priority = p.priority;
  request.is_blocked = p.is_blocked;
  // The recurrence rule is copied from the record unchanged; of the recurrence settings, an update
  // can choose only the scope.
  request.recurrence = {task.recurrence_frequency, task.recurrence_interval, task.recurrence_days_mask,
                        task.recurrence_ends_on, task.recurrence_count};
  request.recurrence_scope = p.recurrence_scope;
  request.recurrence_series_id = task.recurrence_series_id;
  return request;
}

}  // namespace

Result<OpOutcome> update_private_task(session::Session& session, ByteView dek, const records::Task& task,
                                      const TaskUpdate& update, bool apply) {
  TRY_ASSIGN(PrivateWrite written, write_private_task(session, dek, task, update, apply));
  // A preview ends here. Past this line the variant holds the record the service answered, which
  // the std::get below relies on.
  if (auto* preview = std::get_if<OpOutcome>(&written)) return std::move(*preview);
  return applied_task(
      written_task_view(session, dek, std::get<records::Task>(written), view::new_view_keys()),
      fmt::format("the task {} was updated", task.id));
}

Result<PrivateWrite> write_private_task(session::Session& session, ByteView dek, const records::Task& task,
                                        const TaskUpdate& update, bool apply) {
  // The binding ties the sealed content to its series when the task recurs, otherwise to the task
  // itself. Opening is given the same two ids, and content sealed under a different binding would
  // not open again.
  const std::string binding = task.recurrence_series_id
                                  ? crypto::content_aad(crypto::kind::series, *task.recurrence_series_id)
                                  : crypto::content_aad(crypto::kind::task, task.id);
  const auto current =
      view::open_task_content(dek, task.encrypted_content, task.id, task.recurrence_series_id);
  // Decided before `apply` is looked at, so a dry run meets the same refusal as a write.
  const ContentAction action = content_action(update, task, current.has_value());
  if (action == ContentAction::refuse) {
    return std::unexpected(CliError::refused(
        "this task's existing content did not decrypt under your key (e.g. a stale key after an account "
        "migration); refusing to overwrite it with an empty title — pass an explicit title to replace it "
        "intentionally"));
  }
  const Proposed proposed = propose(task, update, current, recurrence_scope_or_default(update.recurrence_scope));
  // A dry run leaves before anything is sealed or sent.
  if (!apply) return PrivateWrite(OpOutcome::dry_run("update_task", preview_of(task, current, proposed)));

  std::string content;
  // The stored ciphertext goes back untouched, so a change of priority, say, works even on content
  // this key does not open. content_action chooses keep only when there is stored content, which
  // makes the dereference valid.
  if (action == ContentAction::keep) {
    content = *task.encrypted_content;
  } else {
    TRY_ASSIGN(content,
               records::seal_content(records::TaskContent{proposed.title, proposed.details}, dek, binding));
  }
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(records::Task updated,
             endpoints::update_task(tokens, task.id, request_of(task, update, std::move(content), proposed)));
  return PrivateWrite(std::move(updated));
}

Result<OpOutcome> update_task(session::Session& session, ByteView dek, const TaskUpdate& update, bool apply,
                              const sharing::KeptAgentSecrets& kept_agent_secrets) {
  // Contradictory arguments are turned down before any request is made.
  TRY(check_arguments(update));
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Task task, endpoints::get_task(tokens, update.id));
  // The crossing is tested before the task's own resource id, so a shared task leaving its shared
  // project takes the move and not the shared save. The project list is fetched only for a real
  // change of project; a move between two unshared projects yields no crossing and falls through
  // to the roads below.
  if (update.project_id && *update.project_id != task.project_id) {
    TRY_ASSIGN(const auto crossing, boundary_crossing(session, task, *update.project_id));
    if (crossing)
      return move_task_with_crypto(session, dek, task, update, *crossing, apply, kept_agent_secrets);
  }
  if (task.resource_id) return save_task_update(session, dek, task, *task.resource_id, update, apply);
  return update_private_task(session, dek, task, update, apply);
}

}  // namespace korvella::core::tasks
