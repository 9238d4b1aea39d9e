#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "base/cli_error.hpp"
#include "session/session.hpp"

namespace korvella::core::agents {

// The account's agents as views, their names opened with the session's data
// key, in the service's order; revoked agents only when asked for.
[[nodiscard]] Result<std::vector<nlohmann::json>> list_agents(session::Session& session, bool include_revoked);

}  // namespace korvella::core::agents
