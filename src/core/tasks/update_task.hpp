#pragma once

#include <string>
#include <variant>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "core/sharing/grant_recipient.hpp"
#include "core/tasks/task_update.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

namespace korvella::core::tasks {

// The one entry for every change to an existing task's content, metadata,
// project or parent. A project change across the boundary of a shared project
// goes to the move with re-encryption; a task sealed under a resource key goes
// to the shared save paths; any other task is written here whole, with one
// PUT of its complete new state. Without `apply` each road returns its preview
// and writes nothing. The move seals to the task's agents only keys it checked,
// against the agents' secrets that `kept_agent_secrets` gives where this device
// keeps them.
[[nodiscard]] Result<OpOutcome> update_task(session::Session& session, ByteView dek, const TaskUpdate& update,
                                            bool apply, const sharing::KeptAgentSecrets& kept_agent_secrets);

// The road of a task that is neither shared nor crossing a shared boundary:
// its whole new state in one PUT, its content under the account data key.
[[nodiscard]] Result<OpOutcome> update_private_task(session::Session& session, ByteView dek,
                                                    const records::Task& task, const TaskUpdate& update,
                                                    bool apply);

// The same road up to its PUT, for a caller that words the read back itself:
// the preview, or the record the PUT answered.
using PrivateWrite = std::variant<OpOutcome, records::Task>;
[[nodiscard]] Result<PrivateWrite> write_private_task(session::Session& session, ByteView dek,
                                                      const records::Task& task, const TaskUpdate& update,
                                                      bool apply);

}  // namespace korvella::core::tasks
