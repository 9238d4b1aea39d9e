#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "session/session.hpp"

// An organization project's key reaches the organization's admins through the
// organization's door, and every advance of that key takes the door to the new
// key along. The service takes that door from an admin of the organization
// only: a demoted admin still opens the organization key, and still owns the
// projects they made, but their advance is refused after whatever came before
// it (a revocation's delete) was written. So an advance of an organization
// project is refused before any write for an owner whom the organization's
// member list does not name an admin.
namespace korvella::core::sharing {

// The command an admin runs to make `user_id` an admin of `org_id`, in
// backticks; without the id, the command and a word on where the id goes.
std::string admin_role_command(std::string_view org_id, const std::optional<std::string>& user_id);

// Nothing for a resource that is no project, a project to which no
// organization's door is listed or that names no organization, or one whose
// organization's member list names this account (by the user id of its
// published sharing key) an admin, in any letter case. Otherwise
// Refused, naming the promotion an admin runs first and then the same command.
// A read that fails is the error: it says nothing of the role.
[[nodiscard]] Result<void> refuse_advance_unless_org_admin(session::Session& session,
                                                           std::string_view resource_kind,
                                                           std::string_view resource_id);

}  // namespace korvella::core::sharing
