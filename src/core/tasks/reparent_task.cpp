/*
 * Changes the parent of a shared task inside its project and resource, carrying the other changes
 * in one full PUT. reparent_task first checks hierarchy and ownership, then recovers the resource
 * key and opens the current content, and merges update and stored task into one proposal. The
 * preview and the request are both made from that proposal, so they agree on the outcome. Labels
 * are the exception: they are written by a separate call after the PUT. Checks and key reads run
 * for a preview as well.
 */
#include "core/tasks/reparent_task.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "core/labels/task_labels.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/tasks/read_keys.hpp"
#include "core/tasks/recurrence_scope.hpp"
#include "core/tasks/written_task_view.hpp"
#include "core/view/json_values.hpp"
#include "core/view/task_content_readers.hpp"
#include "core/view/task_views.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"
#include "endpoints/sharing.hpp"
#include "endpoints/tasks.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {
namespace {

using view::text_or_null;

CliError reparent_refused(std::string_view text) { return CliError::refused(std::string(text)); }

// The hierarchy checks, before any key is looked for.
Result<void> check_hierarchy(session::Session& session, const records::Task& task,
                             std::string_view resource_id, const TaskUpdate& update) {
  // Naming the project the task is already in is no move and passes.
  if (update.project_id && *update.project_id != task.project_id) {
    return std::unexpected(reparent_refused(
        "cannot re-parent a shared task AND move it to another project in one step; move it from the web, or "
        "move it first and then re-parent it within the destination (cross-project moves of a shared task "
        "need "
        "the web's crypto-aware move)"));
  }
  // Outside an organization, a resource id that differs from the task's own id means the key
  // belongs to another task. A subtask "t2" on resource "t1" is refused, while one on resource
  // "t2" has its own key and may be promoted. A task without a parent has nothing to clear and
  // passes.
  if (update.clear_parent && task.parent_task_id && !task.org_id && task.id != resource_id) {
    return std::unexpected(reparent_refused(
        "cannot promote this shared subtask with a metadata-only update because it inherits a different "
        "resource key; use the web editor so Korvella can create its own key and re-key the subtree "
        "atomically"));
  }
  if (update.parent_task_id) {
    session::TokenSessionOf tokens(session);
    TRY_ASSIGN(const auto parent, endpoints::get_task(tokens, *update.parent_task_id));
    // Both must match, because the content keeps its present key under the new parent. A private
    // parent has no resource id, compares unequal and is refused.
    if (parent.project_id != task.project_id || parent.resource_id != resource_id) {
      return std::unexpected(reparent_refused(
          "cannot move this shared task under a parent from another crypto boundary; use the web "
          "editor for a "
          "crypto-aware hierarchy change"));
    }
  }
  return {};
}

// Only the owner holds the owner's wrapped key; a member's re-parent would
// file the owner's task into the member's own Inbox.
Result<void> check_owner(session::Session& session, std::string_view resource_id) {
  session::TokenSessionOf tokens(session);
  const auto owner_key = endpoints::get_resource_key(tokens, resource_id, "Task");
  // The request must succeed and also return a key. A failed request ends in the same refusal as
  // an absent key, so the re-parent goes on only when ownership is shown.
  if (owner_key && *owner_key) return {};
  return std::unexpected(reparent_refused(
      "only the owner can re-parent this shared task (a member's re-parent would relocate the "
      "owner's task into "
      "their Inbox); change the parent from the web editor instead."));
}

// The task as it would stand after the PUT. The request is built from whole values and not from
// differences, so each field holds either the update's value or the stored one.
struct ProposedReparent {
  SecretString title;
  std::optional<SecretString> details;
  std::optional<std::string> parent_task_id;
  std::string priority;
  bool is_blocked = false;
  std::optional<std::string> workflow_state_id;
  std::optional<std::string> section_id;
  std::optional<std::string> due_at;
  std::optional<std::int32_t> duration_minutes;
  Assignees assignees;
};

ProposedReparent propose(const records::Task& task, const TaskUpdate& u,
                         const std::optional<records::TaskContent>& current) {
  ProposedReparent p;
  // The update wins, then the opened content, then an empty title. The empty one can show up in a
  // preview of unreadable content but is never sealed: sealing a text change requires the current
  // content.
  p.title = u.title ? *u.title : current ? current->title : SecretString();
  p.details = u.details ? u.details : current ? current->details : std::nullopt;
  p.parent_task_id = merge_task_field(task.parent_task_id, u.parent_task_id, u.clear_parent);
  p.priority = u.priority.value_or(task.priority);
  // Presence decides, so an explicit false unblocks the task while an absent value keeps the
  // stored state.
  p.is_blocked = u.is_blocked.value_or(task.is_blocked);
  // For this field and the three below, an absent value means "keep"; an update has no way here to
  // clear them.
  p.workflow_state_id = u.workflow_state_id ? u.workflow_state_id : task.workflow_state_id;
  p.section_id = u.project_section_id ? u.project_section_id : task.project_section_id;
  p.due_at = u.due_at ? u.due_at : task.due_at;
  p.duration_minutes = u.duration_minutes ? u.duration_minutes : task.duration_minutes;
  p.assignees = proposed_assignees(task.assignee_user_id, task.assignee_agent_id, u);
  return p;
}

// Content that did not open shows as null under "current". The project is the same on both sides
// because check_hierarchy has refused a change of project.
nlohmann::json preview_of(const records::Task& task, std::string_view resource_id,
                          const std::optional<records::TaskContent>& current, const ProposedReparent& p) {
  return {
      {"current",
       {{"title", current ? view::secret_text(current->title) : nullptr},
        {"details", current ? text_or_null(current->details) : nullptr},
        {"priority", task.priority},
        {"isBlocked", task.is_blocked},
        {"workflowStateId", text_or_null(task.workflow_state_id)},
        {"assigneeUserId", text_or_null(task.assignee_user_id)},
        {"assigneeAgentId", text_or_null(task.assignee_agent_id)},
        {"assigneeDisplayName", text_or_null(task.assignee_display_name)},
        {"projectId", task.project_id},
        {"parentTaskId", text_or_null(task.parent_task_id)}}},
      {"id", task.id},
      {"proposed",
       {{"title", view::secret_text(p.title)},
        {"details", text_or_null(p.details)},
        {"priority", p.priority},
        {"isBlocked", p.is_blocked},
        {"workflowStateId", text_or_null(p.workflow_state_id)},
        {"assigneeUserId", text_or_null(p.assignees.user)},
        {"assigneeAgentId", text_or_null(p.assignees.agent)},
        {"projectId", task.project_id},
        {"parentTaskId", text_or_null(p.parent_task_id)}}},
      {"reparent", "same-project"},
      {"resourceId", resource_id},
      {"saveVia", "put"},
      {"shared", true},
  };
}

// The content the PUT carries: new content sealed under the resource's key,
// else the stored blob as it is, else an occurrence's series content sealed as
// the task's own.
Result<std::string> content_to_write(const records::Task& task, const TaskUpdate& update,
                                     const ProposedReparent& p,
                                     const std::optional<records::TaskContent>& current,
                                     const sharing::KeyAtEpoch& key) {
  // The task's own binding is used even for a member of a series, in line with request_of, which
  // sends the scope of this occurrence.
  const std::string binding = crypto::content_aad(crypto::kind::task, task.id);
  // Title and details are sealed as one unit, so the half that was not given comes from the
  // current content: new details "B" on a task titled "A" seal as "A" with "B".
  if (update.title || update.details)
    return records::seal_content_v3(records::TaskContent{p.title, p.details}, key.key, binding, key.epoch);
  // The blob is passed on without being opened, so a task can be re-parented without a text change
  // even when its content is unreadable here.
  if (task.encrypted_content) return *task.encrypted_content;
  // An occurrence without a blob of its own shows its series' content; from this write on it
  // carries a copy bound to itself.
  if (current) return records::seal_content_v3(*current, key.key, binding, key.epoch);
  return std::unexpected(reparent_refused(
      "this shared task has no readable content to carry on the re-parent; add a title first"));
}

endpoints::UpdateTaskRequest request_of(const records::Task& task, std::string encrypted_content,
                                        const ProposedReparent& p) {
  endpoints::UpdateTaskRequest request;
  request.encrypted_content = std::move(encrypted_content);
  std::vector<std::string> labels;
  // The labels the task already has go back in the PUT. A label change is not merged in here;
  // reparent_task writes it afterwards.
  for (const auto& label : task.label_details) labels.push_back(label.id);
  // These values are matched by position. Several neighbours, such as section and workflow state,
  // have the same type, so a swap would still compile and file ids in the wrong field.
  request.placement = {p.parent_task_id, p.due_at,          p.duration_minutes,
                       task.project_id,  p.section_id,      p.workflow_state_id,
                       p.assignees.user, p.assignees.agent, std::move(labels)};
  request.priority = p.priority;
  request.is_blocked = p.is_blocked;
  // The recurrence rule is repeated unchanged, since an update of this kind does not alter it.
  request.recurrence = {task.recurrence_frequency, task.recurrence_interval, task.recurrence_days_mask,
                        task.recurrence_ends_on, task.recurrence_count};
  // The scope must stay in step with the binding chosen in content_to_write: any other scope would
  // call for the series binding, as task_content_aad shows.
  request.recurrence_scope = std::string(k_this_occurrence);
  request.recurrence_series_id = task.recurrence_series_id;
  return request;
}

}  // namespace

std::string task_content_aad(std::string_view task_id, const std::optional<std::string>& series_id,
                             std::string_view recurrence_scope) {
  // Both conditions are needed for the series binding. With series "s1", "ThisOccurrence" gives
  // the task's binding and any other text gives that of "s1", a different letter case included,
  // because the comparison is exact. Without a series the scope has no effect.
  if (series_id && recurrence_scope != k_this_occurrence)
    return crypto::content_aad(crypto::kind::series, *series_id);
  return crypto::content_aad(crypto::kind::task, task_id);
}

Result<OpOutcome> reparent_task(session::Session& session, ByteView dek, const records::Task& task,
                                std::string_view resource_id, const TaskUpdate& update, bool apply) {
  TRY(check_hierarchy(session, task, resource_id, update));
  TRY(check_owner(session, resource_id));
  // The key is recovered before the preview returns, so a preview also fails where the write could
  // not be sealed.
  TRY_ASSIGN(auto key, sharing::recover_resource_key(session, dek, records::ResourceKind::Task, resource_id));
  if (!key) {
    return std::unexpected(reparent_refused(
        "could not recover the resource key for this shared task; refusing to write (would corrupt "
        "its content)"));
  }
  // The recovered key is handed on as a copy, because content_to_write still needs the original
  // for sealing.
  TRY_ASSIGN(
      const view::ViewKeys keys,
      read_keys_for_series(session, dek, resource_id, sharing::KeyAtEpoch{key->key, key->epoch}, task));
  TRY_ASSIGN(const std::optional<records::TaskContent> current,
             open_current_task_content(session, dek, task, resource_id, keys));
  // Without the current content, an update of the title alone would seal empty details over text
  // nobody could see. Changes that leave the text alone go on.
  if ((update.title || update.details) && !current) {
    return std::unexpected(reparent_refused(
        "the shared task's existing content did not decrypt (wrong key or tampered); refusing to "
        "overwrite it"));
  }
  const ProposedReparent proposed = propose(task, update, current);
  if (!apply) return OpOutcome::dry_run("update_task", preview_of(task, resource_id, current, proposed));

  // Sealing comes after the preview has returned and before the PUT, so a failure to seal leaves
  // the task as it was.
  TRY_ASSIGN(std::string content, content_to_write(task, update, proposed, current, *key));
  // The label change is checked before the write, so an inaccessible project
  // cannot leave the task re-parented without its labels.
  std::optional<records::Project> label_project;
  if (update.label_ids) {
    TRY_ASSIGN(label_project, ensure_project_accessible(session, task.project_id));
  }
  session::TokenSessionOf tokens(session);
  TRY(endpoints::update_task(tokens, task.id, request_of(task, std::move(content), proposed)));
  // label_project is filled under the same condition above, which makes this dereference valid.
  if (update.label_ids)
    TRY(labels::set_task_labels(session, dek, task.id, *label_project, *update.label_ids));
  // The keys gathered before the write are used for the reread, since the task stays on the same
  // resource.
  TRY_ASSIGN(WrittenTaskView reread, reread_task_view(session, dek, task.id, keys));
  return applied_task(std::move(reread), fmt::format("the task {} was updated", task.id));
}

}  // namespace korvella::core::tasks
