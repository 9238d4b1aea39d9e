#pragma once

#include <string_view>

#include "base/cli_error.hpp"
#include "core/op_outcome.hpp"
#include "core/sharing/share_role.hpp"
#include "session/session.hpp"

// Changing the role of a share this account issued: the role is signed again
// at the resource's current epoch and sealed to the member's published key;
// no key is minted, rotated or re-sealed for content.
namespace korvella::core::sharing {

// The preview of a role change; the callers add their own note.
nlohmann::json role_change_preview(std::string_view grant_id, ShareRole role, std::string_view note);

// The member's published key must still belong to the grant's member: a key
// answered for another user id is refused, as the role would be sealed to a
// stranger. The applied result carries the fingerprint of that key.
[[nodiscard]] Result<OpOutcome> change_grant_role(session::Session& session, std::string_view grant_id,
                                                  ShareRole role);

}  // namespace korvella::core::sharing
