#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

// The six state changes of one task: complete, reopen, cancel, skip (the
// current occurrence), pause and resume (a recurring series). Each is one POST
// without a body; the service decides what the change means and whether the
// task's state allows it, so nothing is checked here. A preview shows the
// task's title (opened with the account data key only) and its current state.
namespace korvella::core::tasks {

// Adds an action's own members to the preview of a loaded task.
using ActionPreviewExtender = std::function<void(nlohmann::json& preview, const records::Task& task)>;

// Nothing when writing (no request is sent); else loads the task and returns
// the preview {"id", "title", ...the extender's members} under `action`.
[[nodiscard]] Result<std::optional<OpOutcome>> load_task_for_action(session::Session& session, ByteView dek,
                                                                    std::string_view task_id,
                                                                    std::string_view action,
                                                                    const ActionPreviewExtender& extend,
                                                                    bool apply);

// Applied: the task view of the service's answer. Complete and reopen load
// the task first also when writing, so an unknown task fails before the POST.
[[nodiscard]] Result<OpOutcome> complete_task(session::Session& session, ByteView dek,
                                              std::string_view task_id, bool apply);
[[nodiscard]] Result<OpOutcome> reopen_task(session::Session& session, ByteView dek, std::string_view task_id,
                                            bool apply);
[[nodiscard]] Result<OpOutcome> cancel_task(session::Session& session, ByteView dek, std::string_view task_id,
                                            bool apply);
[[nodiscard]] Result<OpOutcome> skip_task(session::Session& session, ByteView dek, std::string_view task_id,
                                          bool apply);
[[nodiscard]] Result<OpOutcome> pause_task(session::Session& session, ByteView dek, std::string_view task_id,
                                           bool apply);
[[nodiscard]] Result<OpOutcome> resume_task(session::Session& session, ByteView dek, std::string_view task_id,
                                            bool apply);

}  // namespace korvella::core::tasks
