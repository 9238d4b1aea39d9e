#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "session/session.hpp"

namespace korvella::core::projects {

// The account's projects as project views, in the service's order: names and
// prefixes opened with the account data key, shared ones with the project keys
// recovered for the whole listing in one batch. With `sort_by_name`, stably by
// name (trimmed, case folded; unreadable names last, ties by id).
[[nodiscard]] Result<std::vector<nlohmann::json>> list_project_views(session::Session& session, ByteView dek,
                                                                     bool sort_by_name);

}  // namespace korvella::core::projects
