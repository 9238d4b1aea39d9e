#pragma once

#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

namespace korvella::core::tasks {

// Gives a task of a shared project its own key (its leaf key) in one request:
// the service's plan names the epochs, the direct members and the recurring
// series; the new key is wrapped under the project key (and the data key for
// the owner), sealed to each member, and the series contents are re-sealed
// under it. The plan's snapshot, the members' status versions and keys, and a
// fresh operation id go back with it, so the service can tell when the plan
// changed meanwhile. The new key never outlives the call. Whether the request
// was sent: a plan that says the key exists already sends nothing. A read on
// the way that fails stops it before the request, and says so.
[[nodiscard]] Result<bool> rotate_project_leaf(session::Session& session, ByteView dek,
                                               const records::Task& task, std::string_view resource_id);

}  // namespace korvella::core::tasks
