#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "session/session.hpp"

namespace korvella::core::tasks {

// Gives a parent's subtasks a new order. The order is plaintext metadata, so
// nothing is sealed, and the ids are sent exactly as given (repeats, strangers
// and omissions included): the service keeps any subtask the list leaves out
// after the named ones. The parent is loaded also when writing.
// Preview "reorder_subtasks": {"current": the subtask rows as the service
// ordered them, "parentId", "proposed": the ids}; applied: the parent's view.
[[nodiscard]] Result<OpOutcome> reorder_subtasks(session::Session& session, ByteView dek,
                                                 std::string_view parent_id,
                                                 std::span<const std::string> ordered_subtask_ids,
                                                 bool apply);

}  // namespace korvella::core::tasks
