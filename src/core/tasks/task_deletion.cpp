/*
 * Loads a task, then either previews its deletion or sends the DELETE with the chosen recurrence
 * scope.
 */
#include "core/tasks/task_deletion.hpp"

#include <nlohmann/json.hpp>

#include "core/tasks/recurrence_scope.hpp"
#include "core/view/json_values.hpp"
#include "core/view/task_content_readers.hpp"
#include "endpoints/tasks.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {

Result<OpOutcome> delete_task(session::Session& session, ByteView dek, std::string_view task_id,
                              const std::optional<std::string>& recurrence_scope, bool apply) {
  // Resolved once up front, so the preview, the request and the applied answer all carry the same
  // scope.
  const std::string scope = recurrence_scope_or_default(recurrence_scope);
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Task task, endpoints::get_task(tokens, task_id));
  if (!apply) {
    // The title is opened for the preview only; if the data key does not open the content, the
    // title is null and the preview still succeeds.
    const auto content =
        view::open_task_content(dek, task.encrypted_content, task.id, task.recurrence_series_id);
    return OpOutcome::dry_run(
        "delete_task", {
                           {"id", task.id},
                           {"recurrenceScope", scope},
                           {"recurring", task.recurrence_series_id.has_value()},
                           {"title", content ? view::secret_text(content->title) : nlohmann::json(nullptr)},
                       });
  }
  // A failed delete returns here, so "deleted" is reported only after the service accepted the
  // request.
  TRY(endpoints::delete_task(tokens, task.id, scope));
  return OpOutcome::applied({{"deleted", true}, {"id", task_id}, {"recurrenceScope", scope}});
}

}  // namespace korvella::core::tasks
