#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "core/op_outcome.hpp"
#include "core/sharing/pending_advance.hpp"
#include "records/sharing.hpp"
#include "session/session.hpp"

// Ending a share. An owner who removes a member from a task or project also
// advances the resource's key to the next epoch, sealed to every member who
// stays and never to the one who left, so content written afterwards is out
// of the ex-member's reach.
namespace korvella::core::sharing {

// The grants that keep access to a resource: outgoing, of this resource and
// kind, accepted or pending, not the excluded member's. Each must be a person
// with an email, since the new key is sealed to that person's published key;
// anything else is refused rather than locking a member out of new content.
[[nodiscard]] Result<std::vector<const records::ShareGrant*>> check_live_roster(
    std::span<const records::ShareGrant> grants, std::string_view resource_id, std::string_view resource_kind,
    const std::optional<ExcludedMember>& excluded);

// The JSON key that says plainly whether the resource key was advanced.
inline constexpr std::string_view k_key_advanced = "keyAdvanced";

// Revokes the grant. For an owner's task or project grant every check that
// could refuse the key advance (recurring content, the key ring, the epoch at
// its maximum, the remaining roster and each member's published key) runs,
// and the new key is sealed, before the grant is deleted: a refusal leaves the
// grant in place. The advance is noted in the configuration folder before the
// delete and the note removed once it is made, so that a run stopped in
// between is finished by revoking the same grant again (which then finds the
// note instead of the grant) or by the next share of the resource.
[[nodiscard]] Result<OpOutcome> revoke_grant(session::Session& session, std::string_view grant_id);

// Before a share of a resource: completes the key advance a stopped revocation
// of it still owes, so the new grant is sealed at the epoch the ex-member never
// held. Nothing to do without a note (or while the noted grant still exists).
[[nodiscard]] Result<void> finish_pending_advance(session::Session& session, std::string_view resource_id);

}  // namespace korvella::core::sharing
