/*
 * Runs the six state changes of a task through one shared path, driven by a constant record per
 * action that holds its name, request, load rule and preview members. The public functions pass
 * their record to run_state_action, which either returns a preview or sends the POST and shows the
 * answer. Previews are built by load_task_for_action, which fetches the task and hands it to
 * action_preview; the same load serves as the check before a write for the actions that ask for
 * one.
 */
#include "core/tasks/state_actions.hpp"

#include <nlohmann/json.hpp>

#include "core/view/json_values.hpp"
#include "core/view/task_content_readers.hpp"
#include "core/view/task_views.hpp"
#include "endpoints/tasks.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {
namespace {

using StatePost = decltype(endpoints::complete_task);

// One state action: its name (also the MCP tool's), its request, and whether
// the task is loaded before the request also when writing.
struct StateAction {
  std::string_view name;
  // A reference to the endpoint function itself. Its type is taken from complete_task, so the
  // other five endpoints must keep the same signature or the table below stops compiling.
  const StatePost& post;
  bool loads_when_writing;
  // A plain function pointer, which converts to the std::function that load_task_for_action takes.
  void (*extend)(nlohmann::json& preview, const records::Task& task);
};

void completed_member(nlohmann::json& preview, const records::Task& task) {
  preview["currentlyCompleted"] = task.is_completed;
}

void cancel_members(nlohmann::json& preview, const records::Task& task) {
  preview["currentlyCanceled"] = task.canceled_at.has_value();
  preview["currentlyCompleted"] = task.is_completed;
}

void skip_members(nlohmann::json& preview, const records::Task& task) {
  preview["dueAt"] = view::text_or_null(task.due_at);
  preview["recurrenceFrequency"] = task.recurrence_frequency;
  preview["recurrencePaused"] = task.recurrence_paused;
}

// Shared by pause and resume: both show whether the series is paused now, and the action's name
// tells the two previews apart.
void pause_members(nlohmann::json& preview, const records::Task& task) {
  preview["currentlyPaused"] = task.recurrence_paused;
  preview["recurrenceFrequency"] = task.recurrence_frequency;
}

const StateAction k_complete{"complete_task", endpoints::complete_task, true, completed_member};
const StateAction k_reopen{"reopen_task", endpoints::reopen_task, true, completed_member};
const StateAction k_cancel{"cancel_task", endpoints::cancel_task, false, cancel_members};
const StateAction k_skip{"skip_task", endpoints::skip_task, false, skip_members};
const StateAction k_pause{"pause_task", endpoints::pause_task, false, pause_members};
const StateAction k_resume{"resume_task", endpoints::resume_task, false, pause_members};

OpOutcome action_preview(std::string_view action, const records::Task& task, ByteView dek,
                         const ActionPreviewExtender& extend) {
  // Only the data key is tried, so content sealed under another key does not open and the title
  // becomes null; the preview itself still succeeds.
  const auto content =
      view::open_task_content(dek, task.encrypted_content, task.id, task.recurrence_series_id);
  nlohmann::json preview = {
      {"id", task.id},
      {"title", content ? view::secret_text(content->title) : nlohmann::json(nullptr)},
  };
  // An empty extender is allowed and leaves the preview at id and title.
  if (extend) extend(preview, task);
  return OpOutcome::dry_run(std::string(action), std::move(preview));
}

Result<OpOutcome> run_state_action(const StateAction& action, session::Session& session, ByteView dek,
                                   std::string_view task_id, bool apply) {
  // Previews load for every action, writes only where the record says so. With apply set,
  // complete_task sends a GET and then its POST, while skip_task sends the POST alone.
  if (!apply || action.loads_when_writing) {
    // The last argument is false even when writing, because true would return without loading
    // anything. It also means the optional is filled on success, so the dereference below holds;
    // when writing, the preview is dropped and only a load error matters.
    TRY_ASSIGN(std::optional<OpOutcome> preview,
               load_task_for_action(session, dek, task_id, action.name, action.extend, false));
    if (!apply) return std::move(*preview);
  }
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Task answer, action.post(tokens, task_id));
  return OpOutcome::applied(view::task_view_without_keys(answer, dek));
}

}  // namespace

Result<std::optional<OpOutcome>> load_task_for_action(session::Session& session, ByteView dek,
                                                      std::string_view task_id, std::string_view action,
                                                      const ActionPreviewExtender& extend, bool apply) {
  if (apply) return std::optional<OpOutcome>();
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Task task, endpoints::get_task(tokens, task_id));
  return std::optional<OpOutcome>(action_preview(action, task, dek, extend));
}

Result<OpOutcome> complete_task(session::Session& session, ByteView dek, std::string_view task_id,
                                bool apply) {
  return run_state_action(k_complete, session, dek, task_id, apply);
}

Result<OpOutcome> reopen_task(session::Session& session, ByteView dek, std::string_view task_id, bool apply) {
  return run_state_action(k_reopen, session, dek, task_id, apply);
}

Result<OpOutcome> cancel_task(session::Session& session, ByteView dek, std::string_view task_id, bool apply) {
  return run_state_action(k_cancel, session, dek, task_id, apply);
}

Result<OpOutcome> skip_task(session::Session& session, ByteView dek, std::string_view task_id, bool apply) {
  return run_state_action(k_skip, session, dek, task_id, apply);
}

Result<OpOutcome> pause_task(session::Session& session, ByteView dek, std::string_view task_id, bool apply) {
  return run_state_action(k_pause, session, dek, task_id, apply);
}

Result<OpOutcome> resume_task(session::Session& session, ByteView dek, std::string_view task_id, bool apply) {
  return run_state_action(k_resume, session, dek, task_id, apply);
}

}  // namespace korvella::core::tasks
