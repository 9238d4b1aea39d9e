#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "session/session.hpp"

// Whole listings of the account's projects and personal labels as views, in the
// service's order, opened here: projects with the keys recovered for the shared
// ones, labels with the account data key alone.
namespace korvella::core {

[[nodiscard]] Result<std::vector<nlohmann::json>> list_project_views(session::Session& session, ByteView dek);
[[nodiscard]] Result<std::vector<nlohmann::json>> list_label_views(session::Session& session, ByteView dek);

}  // namespace korvella::core
