#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "core/op_outcome.hpp"
#include "core/organizations/org_inputs.hpp"
#include "records/organizations.hpp"
#include "session/session.hpp"

// Invitations carry plaintext access metadata only; the organization key
// reaches an invited admin when an admin seals the claimed invitation. The
// token is a bearer credential: it is never printed and never in a preview.
namespace korvella::core::organizations {

inline constexpr std::string_view k_invite_created_note =
    "the invitee must sign up and claim; complete it with `korvella org invite seal`";
inline constexpr std::string_view k_invite_claimed_note =
    "an admin must seal the invitation before the membership becomes active";

// Applied: inviteId, note, orgId, role. Preview "create_org_invite".
[[nodiscard]] Result<OpOutcome> create_org_invite(session::Session& session, std::string_view org_id,
                                                  std::string_view email, OrgRole role,
                                                  const std::optional<std::string>& expiry, bool apply);

[[nodiscard]] Result<std::vector<records::OrganizationInvite>> list_org_invites(session::Session& session,
                                                                                std::string_view org_id);

// Applied: claimed, note, orgId. Preview "claim_org_invite" without the token.
[[nodiscard]] Result<OpOutcome> claim_org_invite(session::Session& session, std::string_view token, bool apply);

// Applied: inviteId, revoked. Preview "revoke_org_invite".
[[nodiscard]] Result<OpOutcome> revoke_org_invite(session::Session& session, std::string_view invite_id,
                                                  bool apply);

// Asked before the organization key is sealed to the claimer of an admin
// invitation, with the fingerprint of the claimer's published key: the
// listing that names that key is not signed, so a person confirms it. True
// seals; false leaves the invitation for a later run; an error becomes the
// invitation's row.
using ClaimerKeyConfirmation =
    std::function<Result<bool>(const records::OrganizationClaimedInvite& invite, std::string_view fingerprint)>;

inline constexpr std::string_view k_seal_declined =
    "not confirmed: the organization key was not sealed to this claimer";

// One row per claimed invitation (optionally of one organization only), in
// the service's order; a failed invitation is a row with its error and the
// sweep goes on. Applied: {"invites": rows}. Preview "seal_org_invites".
[[nodiscard]] Result<OpOutcome> seal_org_invites(session::Session& session, const std::optional<std::string>& org,
                                                 bool apply, const ClaimerKeyConfirmation& confirm);

}  // namespace korvella::core::organizations
