#pragma once

#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "core/tasks/task_update.hpp"
#include "records/sharing.hpp"

// The grants on a moving task itself that its move request cannot carry. The
// request seals the task's new key to the accepted ones only, so a member who
// has not accepted yet would find, once they do, a grant to a key nothing is
// sealed under any more; and an organization project holds no grant of a
// task at all. A move names each of them, with the way back that works.
namespace korvella::core::tasks {

// One live grant (pending or accepted) that this account made on the task.
struct DirectGrant {
  std::string grant_id;
  std::string member;     // the e-mail, or "agent ID"
  std::string recipient;  // what `share task` takes to share with them again
  std::string role;       // "viewer", "commenter" or "editor"
  bool pending = false;
};

// The role a grant's flags give: editor, commenter or viewer.
std::string grant_role(const records::ShareGrant& grant);

// The live grants of the task, in listing order.
std::vector<DirectGrant> live_direct_grants(std::span<const records::ShareGrant> grants,
                                            std::string_view task_id);

// Refused, naming everyone who would lose the task and their grants' way out,
// where an organization project is the destination or the source and the
// task has direct grants: nothing of theirs can be carried there.
[[nodiscard]] Result<void> refuse_uncarried_members(std::span<const DirectGrant> grants,
                                                    const ProjectBoundaryCrossing& crossing,
                                                    std::string_view task_id);

enum class MoveTense { previewed, done };

// What the move leaves each pending grant, and the commands that give its
// member every epoch once the move is done; empty without a pending grant.
std::string pending_grants_text(std::span<const DirectGrant> grants, std::string_view task_id,
                                MoveTense tense);

// The pending grants as a preview lists them: [{grantId, member, role}].
nlohmann::json pending_grants_json(std::span<const DirectGrant> grants);

}  // namespace korvella::core::tasks
