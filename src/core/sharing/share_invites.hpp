#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "core/view/sharing_views.hpp"
#include "records/share_invites.hpp"
#include "session/session.hpp"

// Deferred-seal invitations of a task: the owner files an invitation for an
// address (no key yet), the invitee claims it with its token after signing up,
// and the owner seals the task key and a signed role to the claimer's key.
namespace korvella::core::sharing {

inline constexpr std::string_view k_create_invite_note =
    "Creates a deferred-seal invite (no resource key is wrapped yet). After the invitee signs up + claims it, "
    "finish it with seal_claimed_share_invite.";
inline constexpr std::string_view k_seal_invite_note =
    "Seals the resource key + owner-signed role to the claimer's published key, granting them access.";
inline constexpr std::string_view k_claim_invite_note =
    "Claims the invitation; the resource becomes reachable once the owner completes the deferred seal.";

struct InviteInput {
  std::string task_id{};
  std::string invitee_email{};  // as given; trimmed before use
  view::ShareRole role = view::ShareRole::viewer;
  std::optional<std::string> expires_at{};
  std::string origin{};  // already checked by share_web_origin
};

// "{origin}/?invite={token}".
std::string invite_claim_url(std::string_view origin, std::string_view token);

// Preview "create_invite": {inviteeEmail (as given), note, role, taskId}.
OpOutcome create_invite_preview(const InviteInput& input, std::string_view note);
// Preview "claim_invite": {note}; never the token.
OpOutcome claim_invite_preview();
// Preview "seal_invite": {inviteId, note}.
OpOutcome seal_invite_preview(std::string_view invite_id, std::string_view note);

// Config "an invitee email is required" for a blank address; checks the task;
// one request. Applied: {created, inviteId, inviteeEmail, role, taskId, token, url}.
[[nodiscard]] Result<OpOutcome> create_invite(session::Session& session, const InviteInput& input);

// Applied: {claimed: true, resourceId}, or {claimed: false, note} when the
// service knows no claimable invitation for the token (HTTP 404).
[[nodiscard]] Result<OpOutcome> claim_invite(session::Session& session, std::string_view token);

// Who a seal would reach, found before anyone is asked to confirm.
struct InviteSealTarget {
  records::ClaimedInvite invite;
  Bytes claimer_key;         // X25519, decoded
  std::string fingerprint;   // of claimer_key
  // The invite is no longer claimed because a seal this device sent (and
  // noted) went through: the claimer holds this grant of the task. There is
  // nothing to confirm or seal; `invite` holds the noted ids only.
  std::optional<records::ShareGrant> sealed_grant;
};

// The first claimed invitation with exactly that id, its claimer's key
// decoded. When the invitation names the invited address and a key is
// published for it, the claimer's key must be that key: otherwise whoever got
// hold of the token would receive the task key. An invite no longer claimed
// is one sealed already when this device noted its seal and the claimer holds
// a live grant of the task; else it is refused as never claimed.
[[nodiscard]] Result<InviteSealTarget> invite_seal_target(session::Session& session, std::string_view invite_id);

// Checks the task, takes the sharing identity and the task's current key, and
// seals both to the claimer. Applied: {inviteId, keyEpoch, memberUserId,
// recipientKeyFingerprint, resourceId, role, sealed}. A task that has more
// than one key epoch is refused: the seal carries only the current key, and
// `share task` hands over every epoch. The seal is noted in the configuration
// folder before it is sent. For a target sealed already: Applied
// {alreadySealed, grantId, inviteId, memberUserId, note, resourceId, role,
// sealed}, and nothing is sent.
[[nodiscard]] Result<OpOutcome> seal_invite(session::Session& session, const InviteSealTarget& target);

}  // namespace korvella::core::sharing
