#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "base/cli_error.hpp"
#include "records/resource_kind.hpp"
#include "session/session.hpp"

// The plaintext access metadata of sharing, as listing rows: grants, sender
// blocks, a resource's roster, a task's links, claimed invitations. Only the
// grant listing looks at keys, to say whether this device can open each one.
namespace korvella::core::sharing {

// One row per grant in the service's order; `decryptable` tells whether a key
// of a task or project grant is recoverable here (the key itself is dropped at
// once), null for any other kind.
[[nodiscard]] Result<nlohmann::json> list_grant_rows(session::Session& session);
[[nodiscard]] Result<nlohmann::json> list_block_rows(session::Session& session);
// HTTP 404 (unshared, or not a party) is an empty roster.
[[nodiscard]] Result<nlohmann::json> list_member_rows(session::Session& session, records::ResourceKind kind,
                                                      std::string_view resource_id);
[[nodiscard]] Result<nlohmann::json> list_link_rows(session::Session& session, std::string_view task_id);
[[nodiscard]] Result<nlohmann::json> list_claimed_invite_rows(session::Session& session);

}  // namespace korvella::core::sharing
