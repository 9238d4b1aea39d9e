#pragma once

#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "session/session.hpp"

// Repairs an occurrence of a recurring series whose content no longer opens on
// this device (left behind by a key rotation, say) by sealing the content of a
// readable occurrence of the same series again, under the key the broken one
// requires. An occurrence that still opens is never touched, and whenever the
// keys or the sharing resource do not fit, nothing is written.
namespace korvella::core::tasks {

// "task:{id}"
std::string task_binding(std::string_view task_id);

// Every check runs, and every key it needs is read, also for a preview, which
// then writes nothing. Preview "repair_recurrence_content": {"details",
// "recurrenceSeriesId", "shared", "sourceId", "targetId", "title"}; applied:
// the view of the target as read back after the write.
[[nodiscard]] Result<OpOutcome> repair_recurrence_content(session::Session& session, ByteView dek,
                                                          std::string_view target_id,
                                                          std::string_view source_id, bool apply);

}  // namespace korvella::core::tasks
