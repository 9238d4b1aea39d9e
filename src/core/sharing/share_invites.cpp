#include "core/sharing/share_invites.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/sharing/person_lookup.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/sharing/revoke_grant.hpp"
#include "core/sharing/shareable_task.hpp"
#include "crypto/key_fingerprint.hpp"
#include "endpoints/sharing.hpp"
#include "endpoints/sharing_bodies.hpp"
#include "endpoints/sharing_identity.hpp"
#include "records/sealed_grant.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {
namespace {

constexpr std::string_view k_not_claimed =
    "no claimed-but-unsealed invite {} (run `share invite list`; the invitee must sign up + claim it first)";
constexpr std::string_view k_no_key_for_invite =
    "could not recover this resource's key (owner door); refusing to seal the invite";
constexpr std::string_view k_agent_cannot_share =
    "sharing requires the account key; run as yourself (a scoped agent cannot own a resource to share)";
constexpr std::string_view k_unclaimed_note = "no claimable invite for that token (unknown or expired)";

view::ShareRole role_of(const records::ClaimedInvite& invite) {
  return view::role_of_flags(invite.can_write, invite.can_comment);
}

}  // namespace

std::string invite_claim_url(std::string_view origin, std::string_view token) {
  return fmt::format("{}/?invite={}", origin, token);
}

OpOutcome create_invite_preview(const InviteInput& input, std::string_view note) {
  return OpOutcome::dry_run("create_invite", {{"inviteeEmail", input.invitee_email},
                                              {"note", note},
                                              {"role", view::share_role_name(input.role)},
                                              {"taskId", input.task_id}});
}

OpOutcome claim_invite_preview() { return OpOutcome::dry_run("claim_invite", {{"note", k_claim_invite_note}}); }

OpOutcome seal_invite_preview(std::string_view invite_id, std::string_view note) {
  return OpOutcome::dry_run("seal_invite", {{"inviteId", invite_id}, {"note", note}});
}

Result<OpOutcome> create_invite(session::Session& session, const InviteInput& input) {
  const std::string email(trim_white_space(input.invitee_email));
  if (email.empty()) return std::unexpected(CliError::config("an invitee email is required"));
  TRY(check_task_shareable(session, input.task_id));
  const endpoints::CreateShareInviteRequest body{.invitee_email = email,
                                                 .can_write = input.role == view::ShareRole::editor,
                                                 .can_comment = input.role != view::ShareRole::viewer,
                                                 .expires_at = input.expires_at};
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::InviteCreated created, endpoints::create_share_invite(tokens, input.task_id, body));
  return OpOutcome::applied({
      {"created", true},
      {"inviteId", created.invite_id},
      {"inviteeEmail", email},
      {"role", view::share_role_name(input.role)},
      {"taskId", input.task_id},
      {"token", created.raw_token.view()},
      {"url", invite_claim_url(input.origin, created.raw_token.view())},
  });
}

Result<OpOutcome> claim_invite(session::Session& session, std::string_view token) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const std::optional<records::InviteClaimed> claimed, endpoints::claim_share_invite(tokens, token));
  if (!claimed) return OpOutcome::applied({{"claimed", false}, {"note", k_unclaimed_note}});
  return OpOutcome::applied({{"claimed", true}, {"resourceId", claimed->resource_id}});
}

Result<InviteSealTarget> invite_seal_target(session::Session& session, std::string_view invite_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(records::ClaimedInviteList list, endpoints::list_claimed_share_invites(tokens));
  records::ClaimedInvite* found = nullptr;
  for (records::ClaimedInvite& invite : list.invites) {
    if (invite.invite_id == invite_id) {
      found = &invite;
      break;
    }
  }
  if (found == nullptr) return std::unexpected(CliError::refused(fmt::format(fmt::runtime(k_not_claimed), invite_id)));
  TRY_ASSIGN(Bytes claimer_key,
             decode_member_public_key(found->claimed_by_x25519_public_key, "claimer X25519 public key"));
  std::string fingerprint = crypto::key_fingerprint(claimer_key);
  if (found->invitee_email) {
    TRY_ASSIGN(const auto person,
               lookup_pinned_sharing_key(session, *found->invitee_email, "invitee X25519 public key"));
    if (person) {
      const Bytes& published_key = person->trusted.sealing_key;
      if (!equal_in_constant_time(published_key, claimer_key)) {
        return std::unexpected(CliError::refused(fmt::format(
            "the claimer's key ({}) is not the key published for the invited address {} ({}); refusing to seal "
            "the invite",
            fingerprint, *found->invitee_email, crypto::key_fingerprint(published_key))));
      }
    }
  }
  return InviteSealTarget{std::move(*found), std::move(claimer_key), std::move(fingerprint)};
}

Result<OpOutcome> seal_invite(session::Session& session, const InviteSealTarget& target) {
  const records::ClaimedInvite& invite = target.invite;
  TRY(check_task_shareable(session, invite.resource_id));
  if (session.is_agent()) return std::unexpected(CliError::refused(std::string(k_agent_cannot_share)));
  // The key the person confirmed becomes the claimer's pinned key.
  trust::TrustState trust(session);
  TRY(trust::check_account_key(trust, invite.claimed_by_user_id,
                               fmt::format("the claimer of invite {}", invite.invite_id),
                               trust::PeerKeyKind::sealing, target.claimer_key));
  TRY(trust.commit());
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const endpoints::SharingSigner signer,
             endpoints::ensure_sharing_identity(tokens, session.dek, session.key_material));
  // Sealed at the epoch the ex-member of a stopped revocation never held.
  TRY(finish_pending_advance(session, invite.resource_id));
  TRY_ASSIGN(std::optional<KeyAtEpoch> task_key,
             recover_resource_key(session, session.dek, records::ResourceKind::Task, invite.resource_id));
  if (!task_key) return std::unexpected(CliError::refused(std::string(k_no_key_for_invite)));
  const view::ShareRole role = role_of(invite);
  TRY_ASSIGN(records::SealedGrantTexts sealed,
             records::seal_grant_for_member(task_key->key, view::share_role_name(role), invite.resource_id,
                                            invite.claimed_by_user_id, task_key->epoch, target.claimer_key,
                                            signer.signing_key));
  const endpoints::SealShareInviteRequest body{.sealed_rk = std::move(sealed.sealed_rk),
                                               .sealed_role = std::move(sealed.sealed_role),
                                               .role_signer_public_key_id = signer.public_key_id,
                                               .key_epoch = task_key->epoch,
                                               .member_public_key_id = invite.claimed_by_public_key_id};
  TRY(endpoints::seal_share_invite(tokens, invite.invite_id, body));
  return OpOutcome::applied({
      {"inviteId", invite.invite_id},
      {"keyEpoch", task_key->epoch},
      {"memberUserId", invite.claimed_by_user_id},
      {"recipientKeyFingerprint", target.fingerprint},
      {"resourceId", invite.resource_id},
      {"role", view::share_role_name(role)},
      {"sealed", true},
  });
}

}  // namespace korvella::core::sharing
