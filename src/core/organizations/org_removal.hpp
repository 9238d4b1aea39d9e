#pragma once

#include <optional>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "core/organizations/no_member_removal.hpp"
#include "core/organizations/org_rekey_roster.hpp"
#include "session/session.hpp"

// Ending a membership or an organization. Who may do which is the service's
// rule; the client reports its refusal.
namespace korvella::core::organizations {

inline constexpr std::string_view k_no_rotate_reason = "skipped by --no-rotate";
inline constexpr std::string_view k_key_not_held_reason =
    "this account does not hold the organization key; access is cut, but an admin who holds it must re-key the "
    "org's projects";

// What the removal asks about once it has read it: who receives the new
// project keys, and, for someone who is no member, what finishing their
// removal here does. True: go on.
struct RemovalQuestion {
  std::span<const sharing::KeyRecipient> recipients;
  const NoMember* no_member = nullptr;
};
using ConfirmRemoval = std::function<Result<bool>(const RemovalQuestion&)>;

// Removes the member, then (unless `rotate` is false, or this account holds no
// organization key) re-keys every organization project, sealing the new keys
// to every live grant of the project but the removed member's. Who they are is
// read before the removal and given to `confirm` (empty when nothing is
// re-keyed); none: declined, nothing removed. Key grants that cannot be read
// stop the removal before the DELETE: they do not show that the key is not
// held. A project whose grant listing or re-key fails is an error row; the
// other projects are still re-keyed. Last, the removed member's live grants on
// the organization's projects are deleted ("deletedGrants"; those that fail
// are named under "grantDeleteErrors"), so that no later rotation reaches
// them. A project where a grant stays live, or that another account owns (and
// alone can re-key), says so on its row (see removal_leftovers.hpp).
//
// The removal is noted on this device before the DELETE. A 404 counts as
// removed ("alreadyRemoved" in the report) only when that note or a live grant
// of the member shows they existed, so running the command again after a stop
// finishes it, while a mistyped id stays the service's 404 where there is
// nothing to finish (below). The note goes once nothing is left to finish.
//
// Someone who is no member (another admin removed them, or the id names
// nobody: the service lists no former members) is asked about as such, and a
// dry run reads and previews it (no_member_removal.hpp). When this account
// owns projects of the organization, the removal is finished here: the
// DELETE's 404 counts as removed, this account's grants to them are deleted
// first, and then each of its own projects is re-keyed as after any removal.
[[nodiscard]] Result<std::optional<OpOutcome>> remove_org_member(session::Session& session, ByteView dek,
                                                                 std::string_view org_id,
                                                                 std::string_view user_id, bool rotate,
                                                                 bool apply,
                                                                 const ConfirmRemoval& confirm = {});

[[nodiscard]] Result<OpOutcome> leave_organization(session::Session& session, std::string_view org_id, bool apply);
[[nodiscard]] Result<OpOutcome> delete_organization(session::Session& session, std::string_view org_id,
                                                    bool apply);

}  // namespace korvella::core::organizations
