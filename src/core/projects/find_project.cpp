/*
 * Finds one project by listing them all and scanning for the id, so each lookup costs a full
 * listing request.
 */
#include "core/projects/find_project.hpp"

#include <fmt/format.h>

#include "endpoints/projects.hpp"
#include "session/token_session.hpp"

namespace korvella::core::projects {

CliError project_not_found(std::string_view project_id) {
  return CliError::api(404, fmt::format("project {} not found", project_id));
}

Result<records::Project> find_project(session::Session& session, std::string_view project_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(auto projects, endpoints::list_projects(tokens));
  // The reference is not const so that the match can be moved out of the local list.
  for (auto& project : projects)
    if (project.id == project_id) return std::move(project);
  return std::unexpected(project_not_found(project_id));
}

}  // namespace korvella::core::projects
