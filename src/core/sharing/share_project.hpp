#pragma once

#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "core/op_outcome.hpp"
#include "core/sharing/grant_recipient.hpp"
#include "core/sharing/share_role.hpp"
#include "core/sharing/task_subtree.hpp"
#include "records/projects.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

// Sharing a whole project: the project key seals its names, and each
// top-level task's key is wrapped under it, so a member holding the project
// key reaches every task.
namespace korvella::core::sharing {

struct ShareableProject {
  records::Project project;
  std::vector<records::Task> tasks;               // top-level tasks, in listing order
  std::vector<std::vector<SubtreeRow>> subtrees;  // one per task, the task first
};

// The project among this account's projects, its top-level tasks and their
// subtrees; recurring content anywhere is refused.
[[nodiscard]] Result<ShareableProject> resolve_shareable_project(session::Session& session,
                                                                 std::string_view project_id);

// Recovers or mints the project key and each task's key, re-seals the names
// (right after the project key is stored), the rows, their comments and
// attachments, stores the wraps and issues the grant, or keeps the grantee's
// grant from an earlier run. Every check that can refuse (the project name,
// each row's content) and all the sealing run before the first write; the
// task keys are recovered with one batched read. A failure after the first
// write says that the project is half shared.
[[nodiscard]] Result<OpOutcome> create_project_grant(session::Session& session, const ShareableProject& shareable,
                                                     const GrantRecipient& recipient, ShareRole role);

[[nodiscard]] Result<OpOutcome> share_project(session::Session& session, std::string_view project_id,
                                              const ShareTarget& target, ShareRole role);

}  // namespace korvella::core::sharing
