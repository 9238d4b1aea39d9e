/*
 * Loads the parent task, then either previews the current rows beside the proposed ids or posts
 * the new order and shows the parent the service answers with.
 */
#include "core/tasks/subtask_reorder.hpp"

#include <nlohmann/json.hpp>

#include "core/view/task_views.hpp"
#include "endpoints/tasks.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {

Result<OpOutcome> reorder_subtasks(session::Session& session, ByteView dek, std::string_view parent_id,
                                   std::span<const std::string> ordered_subtask_ids, bool apply) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Task parent, endpoints::get_task(tokens, parent_id));
  // An owned copy, since the request and the preview take a vector while the caller passes a span;
  // the write path moves it into the request.
  std::vector<std::string> ids(ordered_subtask_ids.begin(), ordered_subtask_ids.end());
  if (!apply) {
    return OpOutcome::dry_run("reorder_subtasks", {
                                                      {"current", view::subtask_rows(parent.subtasks, dek)},
                                                      {"parentId", parent.id},
                                                      {"proposed", ids},
                                                  });
  }
  // The request uses the id from the loaded record rather than the caller's text, so a failed load
  // ends the call before this.
  TRY_ASSIGN(const records::Task answer,
             endpoints::reorder_subtasks(tokens, parent.id, {.ordered_subtask_ids = std::move(ids)}));
  return OpOutcome::applied(view::task_view_without_keys(answer, dek));
}

}  // namespace korvella::core::tasks
