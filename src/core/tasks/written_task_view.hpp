#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "core/view/view_keys.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

// What a task write answers with once it is on the service: the task's view,
// opened with the keys a read of the task recovers (its own ring, its shared
// project's, an organization's label names), so that the answer shows what
// `task get` shows right after it. The write is done by then: a key read that
// fails here neither undoes it nor may make it look undone, so the view is
// built with the keys the write already held and the failure is handed back
// for the outcome's warning.
namespace korvella::core::tasks {

struct WrittenTaskView {
  nlohmann::json view;
  std::optional<CliError> failed_read;
};

// The view of `task`, the record the service answered the write with.
WrittenTaskView written_task_view(session::Session& session, ByteView dek, const records::Task& task,
                                  const view::ViewKeys& held);

// The task read again after its writes, and its view as above. A failed read
// of the task itself is returned: there is then no record to show.
[[nodiscard]] Result<WrittenTaskView> reread_task_view(session::Session& session, ByteView dek,
                                                       std::string_view task_id, const view::ViewKeys& held);

// "{done}; reading it back failed: {error}".
std::string read_back_warning(std::string_view done, const CliError& error);

// Applied with the view; a failed key read becomes its warning, worded by
// what was done ("the task moved to project P").
OpOutcome applied_task(WrittenTaskView written, std::string_view done);

}  // namespace korvella::core::tasks
