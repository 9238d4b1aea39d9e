#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "core/sharing/grant_recipient.hpp"
#include "core/tasks/task_update.hpp"
#include "records/sharing.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

namespace korvella::core::tasks {

// Moves a task with its whole subtree, comments and attachments into or out of
// a shared project. Everything is opened on this device under the key it is
// sealed with today and the move is refused if anything does not open; the
// subtree is then re-sealed under the key the destination requires and sent
// in one request that the service applies as a unit. The rest of the update
// (title, details, metadata, labels) is written afterwards. The grants the
// task's own members hold are sealed again under the new key, each to a key
// checked first: an agent's against its secret where `kept_agent_secrets`
// gives one, else against its pin.
[[nodiscard]] Result<OpOutcome> move_task_with_crypto(session::Session& session, ByteView dek,
                                                      const records::Task& task, const TaskUpdate& update,
                                                      const ProjectBoundaryCrossing& crossing, bool apply,
                                                      const sharing::KeptAgentSecrets& kept_agent_secrets);

// Exactly the four letters "none", ASCII case ignored.
bool is_none_text(std::string_view text);

// Whether the account is a member (not the owner) of the project.
bool holds_accepted_project_membership(std::span<const records::ShareGrant> grants,
                                       std::string_view project_id);

// The epoch after `epoch`; 255 is the last one and is refused.
[[nodiscard]] Result<std::uint8_t> next_key_epoch(std::uint8_t epoch);

}  // namespace korvella::core::tasks
