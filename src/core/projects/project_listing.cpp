/*
 * Reads in two steps, the project list and then the keys recovered for that list, and tags a
 * failure with the step it came from. Building views is separate: it takes no session and works
 * from that pair and the data key alone.
 */
#include "core/projects/project_listing.hpp"

#include <nlohmann/json.hpp>

#include "core/sharing/read_key_recovery.hpp"
#include "core/view/project_views.hpp"
#include "endpoints/projects.hpp"
#include "session/token_session.hpp"

namespace korvella::core::projects {

KeyedReadResult<ProjectsWithKeys> read_projects_with_keys(session::Session& session, ByteView dek) {
  session::TokenSessionOf tokens(session);
  auto projects = endpoints::list_projects(tokens);
  if (!projects) return std::unexpected(KeyedReadFailure{KeyedReadFailure::Step::read, std::move(projects).error()});
  // Recovery looks at the list just read, so it must come before the list is moved into the
  // result.
  auto keys = sharing::recover_project_read_keys(session, dek, *projects);
  if (!keys) return std::unexpected(KeyedReadFailure{KeyedReadFailure::Step::keys, std::move(keys).error()});
  return ProjectsWithKeys{std::move(*projects), std::move(*keys)};
}

std::vector<nlohmann::json> project_views(const ProjectsWithKeys& read, ByteView dek) {
  std::vector<nlohmann::json> views;
  views.reserve(read.projects.size());
  for (const records::Project& project : read.projects) views.push_back(view::project_view(project, dek, read.keys));
  return views;
}

}  // namespace korvella::core::projects
