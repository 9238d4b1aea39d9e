/*
 * Carries a task invite from creation through claim to seal, with dry-run outcomes for the three
 * steps. A seal takes two calls: `invite_seal_target` finds the claimed invite and checks the
 * claimer's key, then `seal_invite` takes that target, pins the key, seals the task's current key
 * to it and sends the result. A pending-seal note, found by session email and invite id, links one
 * run to the next. It is stored before the seal is sent and read once the invite has left the
 * claimed list, so a repeated seal can tell "already sealed" from "never claimed".
 */
#include "core/sharing/share_invites.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <span>
#include <utility>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/sharing/failed_reads.hpp"
#include "core/sharing/own_sharing_identity.hpp"
#include "core/sharing/person_lookup.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/sharing/revoke_grant.hpp"
#include "core/sharing/shareable_task.hpp"
#include "core/trust/pending_seals.hpp"
#include "core/trust/trust_files.hpp"
#include "crypto/key_fingerprint.hpp"
#include "endpoints/sharing.hpp"
#include "endpoints/sharing_bodies.hpp"
#include "endpoints/sharing_identity.hpp"
#include "records/sealed_grant.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {
namespace {

// Formatted through `fmt::runtime`, so the compiler does not check it against its arguments: keep
// exactly one placeholder, for the invite id.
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

// The claimer's live grant of the task, which a seal that went through made.
const records::ShareGrant* claimer_grant(std::span<const records::ShareGrant> grants,
                                         const trust::PendingSeal& note) {
  // The result points into `grants`, so it is valid only as long as the caller's list;
  // `sealed_before` copies the grant out before its list goes away.
  for (const auto& grant : grants) {
    // The claimer must match as well as the task, since a grant to another member says nothing
    // about this invite.
    if (grant.resource_id == note.task_id && grant.resource_kind == "task" && grant.direction == "outgoing" &&
        (grant.status == "accepted" || grant.status == "pending") &&
        grant.member_user_id == note.claimer_user_id)
      return &grant;
  }
  return nullptr;
}

// A seal noted here whose invite is no longer claimed: sealed already when its
// claimer holds the grant the seal made. The note goes either way: a seal
// that did not go through left the invite claimed, and nothing is owed.
Result<std::optional<InviteSealTarget>> sealed_before(session::Session& session, std::string_view invite_id) {
  using Found = std::optional<InviteSealTarget>;
  TRY_ASSIGN(const auto note, trust::find_pending_seal(session, session.email, invite_id));
  // Without a note there is nothing to tell an earlier seal by, so the caller reports the invite
  // as not claimed.
  if (!note) return Found();
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::GrantList list, endpoints::list_share_grants(tokens));
  const records::ShareGrant* grant = claimer_grant(list.grants, *note);
  // Cleared only after the grants were read: if that read fails, the function has already returned
  // and the note is still there for another try.
  TRY(trust::clear_pending_seal(session, session.email, invite_id));
  if (grant == nullptr) return Found();
  // Only what `already_sealed` reads is filled in. The claimer key and fingerprint stay empty, so
  // a target with `sealed_grant` set must never reach the sealing steps.
  InviteSealTarget target;
  target.invite.invite_id = note->invite_id;
  target.invite.resource_id = note->task_id;
  target.invite.claimed_by_user_id = note->claimer_user_id;
  target.sealed_grant = *grant;
  return Found(std::move(target));
}

// Requires `sealed_grant` to be set. The role is taken from the grant that exists now, not from
// the invite, whose flags `sealed_before` leaves unfilled.
OpOutcome already_sealed(const InviteSealTarget& target) {
  const records::ShareGrant& grant = *target.sealed_grant;
  return OpOutcome::applied({
      {"alreadySealed", true},
      {"grantId", grant.id},
      {"inviteId", target.invite.invite_id},
      {"memberUserId", target.invite.claimed_by_user_id},
      {"note", fmt::format("invite {} is already sealed: its claimer holds grant {} of task {}",
                           target.invite.invite_id, grant.id, grant.resource_id)},
      {"resourceId", grant.resource_id},
      {"role", view::share_role_name(view::role_of_flags(grant.can_write, grant.can_comment))},
      {"sealed", true},
  });
}

// An invite seal hands over one key, the current one: a claimer of a task
// whose key has moved on would open nothing written before. `share task`
// seals every epoch to them instead.
Result<void> refuse_older_epochs(const ResourceKeyring& ring, const records::ClaimedInvite& invite) {
  // An empty ring passes here too; a key that cannot be recovered is refused later in
  // `seal_invite`.
  if (ring.size() < 2) return {};
  // Relies on the ring being ordered by epoch. With epochs 1, 2 and 3, first is 1 and last is 3,
  // and the message says the claimer would not read what was written before epoch 3.
  const std::uint8_t first = ring.begin()->first;
  const std::uint8_t last = ring.rbegin()->first;
  // Two fallbacks for a missing email: one reads as part of the sentence, the other is a blank to
  // fill in within the suggested command.
  const std::string who = invite.invitee_email.value_or("the claimer");
  const std::string email = invite.invitee_email.value_or("<their email>");
  return std::unexpected(CliError::refused(fmt::format(
      "task {} has key epochs {}\u2013{}; an invite seal carries only the current key, so {} would not read what "
      "was written before epoch {}; share it with korvella share task {} {} --role {}, which hands over every "
      "epoch",
      invite.resource_id, first, last, who, last, invite.resource_id, email, view::share_role_name(role_of(invite)))));
}

// A seal whose answer never came may have gone through; its note stays, and
// the same seal run again tells which.
bool seal_may_have_applied(const CliError& error) {
  // For example, an Api error with status 503 keeps the note, while one with status 409 is a clear
  // refusal, after which `seal_invite` drops the note.
  return error.kind() == CliError::Kind::Http || (error.kind() == CliError::Kind::Api && error.status() >= 500);
}

}  // namespace

// The slash before the query is added here, so `origin` is given without a trailing one.
std::string invite_claim_url(std::string_view origin, std::string_view token) {
  return fmt::format("{}/?invite={}", origin, token);
}

// Takes no session and echoes the input as given; trimming the email and refusing an empty one
// happen in `create_invite`.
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
  // Trimmed before the check, so an address of nothing but spaces is refused before any request is
  // made.
  const std::string email(trim_white_space(input.invitee_email));
  if (email.empty()) return std::unexpected(CliError::config("an invitee email is required"));
  TRY(check_task_shareable(session, input.task_id));
  // The role travels as two flags: editor sets both, viewer sets neither, and any other role sets
  // only `can_comment`. `role_of` turns such flags back into a role when the invite is sealed.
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
  // An unknown or expired token is a successful outcome with `claimed` false, not an error, so
  // callers must look at that field.
  if (!claimed) return OpOutcome::applied({{"claimed", false}, {"note", k_unclaimed_note}});
  return OpOutcome::applied({{"claimed", true}, {"resourceId", claimed->resource_id}});
}

Result<InviteSealTarget> invite_seal_target(session::Session& session, std::string_view invite_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(records::ClaimedInviteList list, endpoints::list_claimed_share_invites(tokens));
  // Not const, because the invite is moved out of the list into the target at the end.
  records::ClaimedInvite* found = nullptr;
  for (records::ClaimedInvite& invite : list.invites) {
    if (invite.invite_id == invite_id) {
      found = &invite;
      break;
    }
  }
  if (found == nullptr) {
    // Missing from the claimed list can mean never claimed or sealed by an earlier run; the note
    // and the grants decide which.
    TRY_ASSIGN(auto sealed, sealed_before(session, invite_id));
    if (sealed) return std::move(*sealed);
    return std::unexpected(CliError::refused(fmt::format(fmt::runtime(k_not_claimed), invite_id)));
  }
  TRY_ASSIGN(Bytes claimer_key,
             decode_member_public_key(found->claimed_by_x25519_public_key, "claimer X25519 public key"));
  std::string fingerprint = crypto::key_fingerprint(claimer_key);
  // Ties the claim to the person invited: a claimer whose key differs from the one published for
  // that address is refused. The comparison is skipped when the invite has no email or the lookup
  // finds nobody; the target carries the fingerprint either way.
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
  return InviteSealTarget{std::move(*found), std::move(claimer_key), std::move(fingerprint), std::nullopt};
}

Result<OpOutcome> seal_invite(session::Session& session, const InviteSealTarget& target) {
  // Must come first: such a target has no claimer key to pin or seal to.
  if (target.sealed_grant) return already_sealed(target);
  const records::ClaimedInvite& invite = target.invite;
  StopBeforeWriting what{fmt::format("the seal of invite {}", invite.invite_id)};
  TRY(before_writing(check_task_shareable(session, invite.resource_id), what));
  if (session.is_agent()) return std::unexpected(CliError::refused(std::string(k_agent_cannot_share)));
  // The key the person confirmed becomes the claimer's pinned key.
  trust::TrustState trust(session);
  // A refused key returns before the commit, so it is not pinned. Once committed, the pin stays
  // even if a later step stops the seal.
  TRY(trust::check_account_key(trust, invite.claimed_by_user_id,
                               fmt::format("the claimer of invite {}", invite.invite_id),
                               trust::PeerKeyKind::sealing, target.claimer_key));
  TRY(trust.commit());
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const endpoints::SharingSigner signer, ensure_own_sharing_identity(session, what));
  // Sealed at the epoch the ex-member of a stopped revocation never held.
  TRY(before_writing(finish_pending_advance(session, invite.resource_id), what));
  // Loaded after the pending advance, which may add an epoch. If a task at epoch 1 has just moved
  // to 2 and the ring holds both, `refuse_older_epochs` stops the seal here.
  TRY_ASSIGN(const ResourceKeyring ring,
             before_writing(load_resource_keyring(session, session.dek, std::nullopt, records::ResourceKind::Task,
                                                  invite.resource_id),
                            what));
  TRY(refuse_older_epochs(ring, invite));
  TRY_ASSIGN(std::optional<KeyAtEpoch> task_key,
             before_writing(recover_resource_key(session, session.dek, records::ResourceKind::Task, invite.resource_id),
                            what));
  if (!task_key) return std::unexpected(CliError::refused(std::string(k_no_key_for_invite)));
  const view::ShareRole role = role_of(invite);
  // Sealed to the key that was checked and pinned above. The epoch sealed in must be the one sent
  // in the body, so both come from `task_key`.
  TRY_ASSIGN(records::SealedGrantTexts sealed,
             records::seal_grant_for_member(task_key->key, view::share_role_name(role), invite.resource_id,
                                            invite.claimed_by_user_id, task_key->epoch, target.claimer_key,
                                            signer.signing_key));
  const endpoints::SealShareInviteRequest body{.sealed_rk = std::move(sealed.sealed_rk),
                                               .sealed_role = std::move(sealed.sealed_role),
                                               .role_signer_public_key_id = signer.public_key_id,
                                               .key_epoch = task_key->epoch,
                                               .member_public_key_id = invite.claimed_by_public_key_id};
  const bool noted = trust::keeps_trust(session);
  if (noted) {
    // Stored before the request, and a failure to store it stops the seal. If the run ended after
    // sending with no note, the next one would find the invite gone and report it as unclaimed.
    TRY(trust::note_pending_seal(session,
                                 {session.email, invite.invite_id, invite.resource_id, invite.claimed_by_user_id}));
  }
  if (auto sealed_now = endpoints::seal_share_invite(tokens, invite.invite_id, body); !sealed_now) {
    // Without a note, an unclear failure is returned as it came, since there is nothing for a
    // second run to look up.
    if (noted && seal_may_have_applied(sealed_now.error())) {
      return std::unexpected(CliError::refused(fmt::format(
          "the seal of invite {} got no clear answer ({}): it may have gone through; run the same seal again to "
          "find out (the seal is noted on this device)",
          invite.invite_id, sealed_now.error().display())));
    }
    // A clear refusal left the invite unsealed, so the note goes. If removing it fails, that error
    // is returned instead of the seal's.
    TRY(trust::clear_pending_seal(session, session.email, invite.invite_id));
    return std::unexpected(std::move(sealed_now).error());
  }
  // Sealed: a note that cannot be removed now is found by the next seal of
  // this invite, which then finds the grant and says so.
  (void)trust::clear_pending_seal(session, session.email, invite.invite_id);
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
