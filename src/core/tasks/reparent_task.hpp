#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "core/tasks/task_update.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

namespace korvella::core::tasks {

// Changes the parent of a shared task within its own project and key domain,
// done by the owner, with the rest of the update in the same PUT. No key is
// minted, wrapped or re-sealed under another resource: hierarchy changes that
// would need one are refused and left to the web editor.
[[nodiscard]] Result<OpOutcome> reparent_task(session::Session& session, ByteView dek,
                                              const records::Task& task, std::string_view resource_id,
                                              const TaskUpdate& update, bool apply);

// The binding of a task's content: its series' for a recurring task written
// beyond this occurrence, else its own.
std::string task_content_aad(std::string_view task_id, const std::optional<std::string>& series_id,
                             std::string_view recurrence_scope);

}  // namespace korvella::core::tasks
