/*
 * Builds the answer to a task write by opening the record with freshly recovered read keys, or
 * with the keys the caller already held when that recovery fails. The failure travels beside the
 * view as a value, so it ends as a warning on an applied outcome and not as an error. Only a
 * failed fetch of the task itself is returned as an error.
 */
#include "core/tasks/written_task_view.hpp"

#include <fmt/format.h>

#include <span>
#include <utility>

#include "base/try.hpp"
#include "core/sharing/read_key_recovery.hpp"
#include "core/view/task_views.hpp"
#include "endpoints/tasks.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {

WrittenTaskView written_task_view(session::Session& session, ByteView dek, const records::Task& task,
                                  const view::ViewKeys& held) {
  // The span presents the one task as a list without copying it.
  auto recovered = sharing::recover_task_read_keys(session, dek, std::span<const records::Task>(&task, 1));
  if (recovered) return {view::task_view(task, dek, *recovered), std::nullopt};
  return {view::task_view(task, dek, held), std::move(recovered).error()};
}

Result<WrittenTaskView> reread_task_view(session::Session& session, ByteView dek, std::string_view task_id,
                                         const view::ViewKeys& held) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Task task, endpoints::get_task(tokens, task_id));
  return written_task_view(session, dek, task, held);
}

std::string read_back_warning(std::string_view done, const CliError& error) {
  return fmt::format("{}; reading it back failed: {}", done, error.display());
}

OpOutcome applied_task(WrittenTaskView written, std::string_view done) {
  if (!written.failed_read) return OpOutcome::applied(std::move(written.view));
  return OpOutcome::applied(std::move(written.view), read_back_warning(done, *written.failed_read));
}

}  // namespace korvella::core::tasks
