/*
 * Works out, field by field, what a task holds after an update, and finds projects in the
 * account's list. The merging and searching functions touch only their arguments. The listing goes
 * to the service, and the access check fetches a fresh list on each call before it searches it.
 */
#include "core/tasks/task_update.hpp"

#include <fmt/format.h>

#include "endpoints/projects.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {

Assignees proposed_assignees(const std::optional<std::string>& current_user,
                             const std::optional<std::string>& current_agent, const TaskUpdate& update) {
  // The order decides: clearing wins over any id, and a user id over an agent id. With user u1
  // assigned, an update naming agent a2 gives no user and a2, never both.
  if (update.clear_assignee) return {};
  if (update.assignee_user_id) return {update.assignee_user_id, std::nullopt};
  if (update.assignee_agent_id) return {std::nullopt, update.assignee_agent_id};
  return {current_user, current_agent};
}

std::optional<std::string> merge_task_field(const std::optional<std::string>& current,
                                            const std::optional<std::string>& update, bool clear) {
  if (clear) return std::nullopt;
  return update ? update : current;
}

// The pointer refers into the caller's span, so it is valid only while those records live; null
// means no match.
const records::Project* find_project(std::span<const records::Project> projects,
                                     std::string_view project_id) {
  for (const auto& project : projects)
    if (project.id == project_id) return &project;
  return nullptr;
}

bool is_shared_project(const records::Project& project) {
  return project.resource_id.has_value() || project.org_id.has_value();
}

Result<std::vector<records::Project>> list_account_projects(session::Session& session) {
  session::TokenSessionOf tokens(session);
  return endpoints::list_projects(tokens);
}

Result<records::Project> ensure_project_accessible(session::Session& session, std::string_view project_id) {
  TRY_ASSIGN(const auto projects, list_account_projects(session));
  const auto* project = find_project(projects, project_id);
  if (project == nullptr)
    return std::unexpected(CliError::refused(fmt::format("project {} is not accessible", project_id)));
  // Returned by value, since the list it points into ends with this call.
  return *project;
}

}  // namespace korvella::core::tasks
