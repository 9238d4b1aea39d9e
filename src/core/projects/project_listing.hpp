#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "base/secret.hpp"
#include "core/keyed_read.hpp"
#include "core/view/view_keys.hpp"
#include "records/projects.hpp"
#include "session/session.hpp"

// Reading the account's projects back with their names opened on this device.
namespace korvella::core::projects {

// Every project the account can see, in the service's order, with the keys
// that open the shared and organization ones: what a listing needs from the
// service, so a caller holding the session lock can let go of it before any
// view is built.
struct ProjectsWithKeys {
  std::vector<records::Project> projects;
  view::ViewKeys keys;
};
[[nodiscard]] KeyedReadResult<ProjectsWithKeys> read_projects_with_keys(session::Session& session, ByteView dek);

// The project views in the same order; content that does not open is null
// and named in each view's markers.
std::vector<nlohmann::json> project_views(const ProjectsWithKeys& read, ByteView dek);

}  // namespace korvella::core::projects
