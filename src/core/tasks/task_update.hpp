#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "records/projects.hpp"
#include "session/session.hpp"

// One change to an existing task, as every caller describes it (the update
// tool, `task set`, block and unblock, automations), and the small pieces the
// update's roads share.
namespace korvella::core::tasks {

// Field names follow the MCP argument keys. An absent field keeps the task's
// value; only the assignee and the parent can be cleared by a flag, and an
// empty label list removes every label.
struct TaskUpdate {
  std::string id{};
  std::optional<SecretString> title{};
  std::optional<SecretString> details{};
  std::optional<std::string> project_id{};
  std::optional<std::string> project_section_id{};
  std::optional<std::string> workflow_state_id{};
  std::optional<std::string> assignee_user_id{};
  std::optional<std::string> assignee_agent_id{};
  bool clear_assignee = false;
  std::optional<std::string> parent_task_id{};
  bool clear_parent = false;
  std::optional<std::string> due_at{};
  std::optional<std::int32_t> duration_minutes{};
  std::optional<std::string> priority{};
  std::optional<bool> is_blocked{};
  std::optional<std::vector<std::string>> label_ids{};
  std::optional<std::string> recurrence_scope{};
};

// A project change whose source or destination is shared (people or an
// organization). A project missing from the account's list is neither.
struct ProjectBoundaryCrossing {
  std::string source_project_id;
  std::string destination_project_id;
  bool source_shared = false;
  bool source_is_org = false;
  bool destination_shared = false;
  bool destination_is_org = false;
};

// Who the task is assigned to after the update: nobody when cleared, else the
// user or the agent given (which removes the other), else the task's own.
struct Assignees {
  std::optional<std::string> user;
  std::optional<std::string> agent;
};
Assignees proposed_assignees(const std::optional<std::string>& current_user,
                             const std::optional<std::string>& current_agent, const TaskUpdate& update);

// Nothing when cleared, else the new value, else the current one.
std::optional<std::string> merge_task_field(const std::optional<std::string>& current,
                                            const std::optional<std::string>& update, bool clear);

// The first project of the list with exactly this id (bytes compared).
const records::Project* find_project(std::span<const records::Project> projects, std::string_view project_id);

// A project the service counts as shared: with people or in an organization.
bool is_shared_project(const records::Project& project);

// The account's project of that id, or `Refused` "project {} is not accessible".
[[nodiscard]] Result<records::Project> ensure_project_accessible(session::Session& session,
                                                                 std::string_view project_id);

// The projects of the account (GET /api/projects/).
[[nodiscard]] Result<std::vector<records::Project>> list_account_projects(session::Session& session);

}  // namespace korvella::core::tasks
