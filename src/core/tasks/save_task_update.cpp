/*
 * Saves a change to a shared task by splitting it over up to four requests: move, rekey, metadata
 * and labels. An update that touches the parent is handed whole to reparent_task instead.
 * Otherwise write_task_update finds the write key if the text changes, opens the current content,
 * merges both into a proposal, and either returns a preview or sends just the requests the update
 * calls for. Its result tells save_task_update whether it is finished or holds the view keys for a
 * final reread.
 */
#include "core/tasks/save_task_update.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "core/labels/task_labels.hpp"
#include "core/tasks/read_keys.hpp"
#include "core/tasks/recurrence_scope.hpp"
#include "core/tasks/reparent_task.hpp"
#include "core/tasks/write_route.hpp"
#include "core/tasks/written_task_view.hpp"
#include "core/view/json_values.hpp"
#include "core/view/task_content_readers.hpp"
#include "core/view/task_views.hpp"
#include "endpoints/tasks.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {
namespace {

using view::text_or_null;

// Tests presence, not value, so is_blocked set to false counts as a change. Title, details, labels
// and placement are absent because they travel in requests of their own.
bool changes_metadata(const TaskUpdate& u) {
  return u.due_at || u.duration_minutes || u.priority || u.is_blocked || u.workflow_state_id ||
         u.assignee_user_id || u.assignee_agent_id || u.clear_assignee;
}

// What the task looks like once the update is written.
struct ProposedSave {
  std::string project_id;
  std::optional<std::string> section_id;
  // Stays empty when the update names no title and the content did not open, which the preview
  // shows as null.
  std::optional<SecretString> title;
  std::optional<SecretString> details;
  std::optional<std::string> due_at;
  std::optional<std::int32_t> duration_minutes;
  std::string priority;
  bool is_blocked = false;
  std::optional<std::string> workflow_state_id;
  Assignees assignees;
};

ProposedSave propose(const records::Task& task, const TaskUpdate& u,
                     const std::optional<records::TaskContent>& current,
                     const std::optional<endpoints::MoveTaskRequest>& move) {
  ProposedSave p;
  // When there is a move, it alone decides project and section. Going from project P1, section S1,
  // to P2 without naming a section gives P2 with no section, not S1.
  p.project_id = move ? move->project_id : task.project_id;
  p.section_id = move ? move->project_section_id : task.project_section_id;
  p.title = u.title ? u.title : current ? std::optional(current->title) : std::nullopt;
  p.details = u.details ? u.details : current ? current->details : std::nullopt;
  p.due_at = u.due_at ? u.due_at : task.due_at;
  p.duration_minutes = u.duration_minutes ? u.duration_minutes : task.duration_minutes;
  p.priority = u.priority.value_or(task.priority);
  // An explicit false replaces a stored true; only an absent value falls back to the task.
  p.is_blocked = u.is_blocked.value_or(task.is_blocked);
  p.workflow_state_id = u.workflow_state_id ? u.workflow_state_id : task.workflow_state_id;
  p.assignees = proposed_assignees(task.assignee_user_id, task.assignee_agent_id, u);
  return p;
}

nlohmann::json preview_of(const records::Task& task, std::string_view resource_id, const TaskUpdate& u,
                          const std::optional<records::TaskContent>& current, const ProposedSave& p,
                          bool has_move, bool rotates_leaf_key) {
  // Either half of the text triggers a rekey, because title and details share one blob.
  const bool content = u.title || u.details;
  // "saveVia" names the request that would carry each part of the update, with null for a part
  // that would send none.
  nlohmann::json preview = {
      {"current",
       {{"assigneeAgentId", text_or_null(task.assignee_agent_id)},
        {"assigneeDisplayName", text_or_null(task.assignee_display_name)},
        {"assigneeUserId", text_or_null(task.assignee_user_id)},
        {"details", current ? text_or_null(current->details) : nullptr},
        {"isBlocked", task.is_blocked},
        {"priority", task.priority},
        {"projectId", task.project_id},
        {"projectSectionId", text_or_null(task.project_section_id)},
        {"title", current ? view::secret_text(current->title) : nullptr},
        {"workflowStateId", text_or_null(task.workflow_state_id)}}},
      {"id", task.id},
      {"labels", u.label_ids ? nlohmann::json(*u.label_ids) : nullptr},
      {"proposed",
       {{"assigneeAgentId", text_or_null(p.assignees.agent)},
        {"assigneeUserId", text_or_null(p.assignees.user)},
        {"details", text_or_null(p.details)},
        {"isBlocked", p.is_blocked},
        {"priority", p.priority},
        {"projectId", p.project_id},
        {"projectSectionId", text_or_null(p.section_id)},
        {"title", text_or_null(p.title)},
        {"workflowStateId", text_or_null(p.workflow_state_id)}}},
      {"resourceId", resource_id},
      {"saveVia",
       {{"content", content ? nlohmann::json("rekey") : nullptr},
        {"labels", u.label_ids ? nlohmann::json("labels") : nullptr},
        {"metadata", changes_metadata(u) ? nlohmann::json("metadata") : nullptr},
        {"move", has_move ? nlohmann::json("move") : nullptr}}},
      {"shared", true},
  };
  // The write would first give the task a key of its own; a preview never does.
  if (rotates_leaf_key) preview["rotatesLeafKey"] = true;
  return preview;
}

endpoints::UpdateTaskMetadataRequest metadata_of(const ProposedSave& p) {
  // Filled by position in the order of the request's fields. The values come from the proposal, so
  // stored ones are sent along with the changed ones.
  return {p.due_at,         p.duration_minutes, p.priority, p.is_blocked, p.workflow_state_id,
          p.assignees.user, p.assignees.agent};
}

}  // namespace

std::optional<endpoints::MoveTaskRequest> task_move_request(std::string_view project_id,
                                                            const std::optional<std::string>& section_id,
                                                            const std::optional<std::string>& new_project_id,
                                                            const std::optional<std::string>& new_section_id,
                                                            const std::optional<std::string>& new_state_id) {
  // Compares with the present placement, so naming the current project and section again yields no
  // request. A new workflow state alone does not cause a move either; it goes out with the
  // metadata.
  const bool other_project = new_project_id && *new_project_id != project_id;
  // A task that has no section yet differs from any section named, so filing it for the first time
  // counts as a move.
  const bool other_section = new_section_id && new_section_id != section_id;
  if (!other_project && !other_section) return std::nullopt;
  endpoints::MoveTaskRequest move;
  // The project is named even for a move between sections, where it is the present one.
  move.project_id = other_project ? *new_project_id : std::string(project_id);
  move.project_section_id = new_section_id;  // nothing when another project leaves the section behind
  move.workflow_state_id = new_state_id;
  return move;
}

Result<OpOutcome> save_task_update(session::Session& session, ByteView dek, const records::Task& task,
                                   std::string_view resource_id, const TaskUpdate& update, bool apply) {
  TRY_ASSIGN(SaveWrites written, write_task_update(session, dek, task, resource_id, update, apply));
  // An OpOutcome here is final: a preview or a completed re-parent. The other alternative, view
  // keys, means the writes are done and the task is still to be reread.
  if (auto* ended = std::get_if<OpOutcome>(&written)) return std::move(*ended);
  TRY_ASSIGN(WrittenTaskView reread,
             reread_task_view(session, dek, task.id, std::get<view::ViewKeys>(written)));
  return applied_task(std::move(reread), fmt::format("the task {} was updated", task.id));
}

Result<SaveWrites> write_task_update(session::Session& session, ByteView dek, const records::Task& task,
                                     std::string_view resource_id, const TaskUpdate& update, bool apply) {
  // Setting and clearing the parent both leave here, with the remaining changes included, so none
  // of the requests below are sent as well.
  if (update.parent_task_id || update.clear_parent) {
    TRY_ASSIGN(OpOutcome reparented, reparent_task(session, dek, task, resource_id, update, apply));
    return SaveWrites(std::move(reparented));
  }

  const bool content_change = update.title || update.details;
  // Stays empty unless the text changes; moves, metadata and labels need no write key.
  std::optional<TaskWriteRoute> route;
  bool rotates_leaf_key = false;
  if (content_change) {
    // Resolving may give the task a key of its own, which is a write. A preview therefore asks for
    // the route without that step and learns from the flag whether it would happen.
    if (apply) {
      TRY_ASSIGN(route, resolve_write_route(session, dek, task, resource_id));
    } else {
      TRY_ASSIGN(auto preview, preview_write_route(session, dek, task, resource_id));
      route = std::move(preview.route);
      rotates_leaf_key = preview.rotates_leaf_key;
    }
  }
  std::optional<sharing::KeyAtEpoch> fallback;
  // The key is copied, not moved, because the sealing further down still reads it from the route.
  if (route) fallback = sharing::KeyAtEpoch{route->key, route->key_epoch};
  // The content to keep is opened before anything is overwritten: a key that
  // did not arrive stops the update rather than pass for content that does
  // not open.
  const bool gave_task_key = route && route->gave_task_key;
  // The flag passes on whether the route step has already given the task a key, as that has
  // happened by the time a key read here fails.
  TRY_ASSIGN(view::ViewKeys keys,
             before_task_write(read_keys_for_series(session, dek, resource_id, fallback, task,
                                                    FailedKeyRead::returned),
                               task.id, gave_task_key));
  TRY_ASSIGN(const std::optional<records::TaskContent> current,
             before_task_write(open_current_task_content(session, dek, task, resource_id, keys,
                                                         FailedKeyRead::returned),
                               task.id, gave_task_key));

  const auto move = task_move_request(task.project_id, task.project_section_id, update.project_id,
                                      update.project_section_id, update.workflow_state_id);
  const ProposedSave proposed = propose(task, update, current, move);
  // The preview returns before the check for readable content, so a text change on an unreadable
  // task can be previewed, with null for its current text, though the write would be refused.
  if (!apply) {
    return SaveWrites(OpOutcome::dry_run(
        "update_task",
        preview_of(task, resource_id, update, current, proposed, move.has_value(), rotates_leaf_key)));
  }
  // Title and details are replaced together, so sealing one without knowing the other would erase
  // it. Updates that leave the text alone go on with unreadable content.
  if (content_change && !current) {
    return std::unexpected(
        CliError::refused("the shared task's existing content did not decrypt (wrong key or tampered); "
                          "refusing to overwrite it"));
  }
  // The label change is checked before the first write, so an inaccessible
  // project cannot leave the task half updated.
  std::optional<records::Project> label_project;
  if (update.label_ids) {
    // The project checked is the one the task will be in after the move, because the labels are
    // set last.
    TRY_ASSIGN(label_project, ensure_project_accessible(session, proposed.project_id));
  }

  session::TokenSessionOf tokens(session);
  if (move) TRY(endpoints::move_task(tokens, task.id, *move));
  if (content_change) {
    // The title has a value at this point: a text change gets here only with the current content
    // open. The fallback merely satisfies the type.
    const records::TaskContent content{proposed.title.value_or(SecretString()), proposed.details};
    // With this scope the binding is the task's own, even for a member of a series, so the text
    // changes for this occurrence alone.
    const std::string binding = task_content_aad(task.id, task.recurrence_series_id, k_this_occurrence);
    TRY_ASSIGN(auto sealed, records::seal_content_v3(content, route->key, binding, route->key_epoch));
    // The epoch is the one the blob was just sealed with, and the content version is the one on
    // the task record the caller passed in.
    TRY(endpoints::rekey_task(tokens, task.id,
                              endpoints::RekeyTaskRequest{std::move(sealed), route->resource_id,
                                                          task.content_version, route->key_epoch}));
  }
  if (changes_metadata(update)) TRY(endpoints::update_task_metadata(tokens, task.id, metadata_of(proposed)));
  // Labels follow the move so that they are set with the task already in label_project, which the
  // same condition filled above.
  if (update.label_ids)
    TRY(labels::set_task_labels(session, dek, task.id, *label_project, *update.label_ids));
  // These keys were gathered after the route was resolved, with its key as a fallback, so the
  // caller can use them to open the text just written.
  return SaveWrites(std::move(keys));
}

}  // namespace korvella::core::tasks
