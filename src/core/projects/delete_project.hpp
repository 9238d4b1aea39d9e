#pragma once

#include <string_view>

#include "base/cli_error.hpp"
#include "core/op_outcome.hpp"
#include "session/session.hpp"

namespace korvella::core::projects {

// Deletes a project; the service moves its tasks to the Inbox and refuses what
// it does not allow (the Inbox itself), which comes back as its API error.
// DryRun "delete_project" {id, note} without any request, or Applied
// {deleted: true, id}.
[[nodiscard]] Result<OpOutcome> delete_project(session::Session& session, std::string_view project_id,
                                               bool apply);

}  // namespace korvella::core::projects
