#pragma once

#include <optional>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "session/session.hpp"

namespace korvella::core::tasks {

// Deletes a task, or for an occurrence of a recurring series the part of the
// series the scope names ("ThisOccurrence" when none is given). The scope is
// sent as given, for the service to judge; the task is loaded also when
// writing, so an unknown task fails before the DELETE.
// Preview "delete_task": {"id", "recurrenceScope", "recurring", "title"};
// applied: {"deleted": true, "id": the id asked for, "recurrenceScope"}.
[[nodiscard]] Result<OpOutcome> delete_task(session::Session& session, ByteView dek, std::string_view task_id,
                                            const std::optional<std::string>& recurrence_scope, bool apply);

}  // namespace korvella::core::tasks
