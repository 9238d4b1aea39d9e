#pragma once

#include <string_view>

#include "base/cli_error.hpp"
#include "records/projects.hpp"
#include "session/session.hpp"

namespace korvella::core::projects {

// The project with exactly this id (no trimming, no case folding) in the
// account's project listing; Api 404 "project {id} not found" when the
// listing has none, so the command line exits as for a 404 of the service.
[[nodiscard]] Result<records::Project> find_project(session::Session& session, std::string_view project_id);

// The error of a project that a listing does not hold.
CliError project_not_found(std::string_view project_id);

}  // namespace korvella::core::projects
