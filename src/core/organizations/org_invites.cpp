/*
 * Creates, lists, claims, revokes and seals organization invitations through the service. Sealing
 * takes the longest path: seal_org_invites lists the claimed invitations and hands each to
 * seal_one, which gets a body from seal_body and sends it. For an admin invitation that body holds
 * the organization key, sealed to the claimer's key once the `confirm` callback has accepted its
 * fingerprint. A `declined` flag is passed by reference down that path, so that a "no" is told
 * apart from an error and the remaining invitations still get their turn.
 */
#include "core/organizations/org_invites.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "core/organizations/org_key.hpp"
#include "core/view/json_values.hpp"
#include "core/view/organization_views.hpp"
#include "crypto/base64.hpp"
#include "crypto/key_fingerprint.hpp"
#include "crypto/org_keys.hpp"
#include "endpoints/organizations.hpp"
#include "session/token_session.hpp"

namespace korvella::core::organizations {
namespace {

// Exactly "admin" in any letter case; a role with blanks around it is not.
bool admin_invitation(std::string_view role) { return ascii_lowercase(role) == "admin"; }

// The body of one invitation's seal; an admin invitation carries the key.
Result<endpoints::SealOrgInviteRequest> seal_body(session::Session& session,
                                                  const records::OrganizationClaimedInvite& invite,
                                                  const ClaimerKeyConfirmation& confirm, bool& declined) {
  // Any other role gets an empty body before the organization key is read, so sealing member
  // invitations does not depend on being able to open that key.
  if (!admin_invitation(invite.role)) return endpoints::SealOrgInviteRequest{};
  TRY_ASSIGN(const OrgWithKey found, org_for_session(session, invite.org_id));
  const auto claimer_key = crypto::decode_base64(invite.claimed_by_x25519_public_key);
  if (!claimer_key) {
    return std::unexpected(
        CliError::refused(fmt::format("malformed claimer key: {}", claimer_key.error().message())));
  }
  // The fingerprint is taken from the same decoded bytes the key is sealed to below, so the key
  // that was confirmed is the one that receives it.
  TRY_ASSIGN(const bool confirmed, confirm(invite, crypto::key_fingerprint(*claimer_key)));
  if (!confirmed) {
    declined = true;
    return endpoints::SealOrgInviteRequest{};
  }
  TRY_ASSIGN(std::string sealed, crypto::seal_org_key_to_admin(found.key.private_key, *claimer_key));
  // The epoch comes from the same read as the private key. An epoch fetched separately could name
  // a newer key than the one sealed here.
  return endpoints::SealOrgInviteRequest{.sealed_ok = std::move(sealed),
                                         .key_epoch = found.org.current_org_key_epoch,
                                         .member_public_key_id = invite.claimed_by_public_key_id};
}

Result<void> seal_one(session::Session& session, const records::OrganizationClaimedInvite& invite,
                      const ClaimerKeyConfirmation& confirm, bool& declined) {
  TRY_ASSIGN(const auto body, seal_body(session, invite, confirm, declined));
  // Must come before the request: the body returned after a "no" is empty, just like that of a
  // member invitation, and would otherwise be sent as a seal.
  if (declined) return {};
  session::TokenSessionOf tokens(session);
  return endpoints::seal_org_invite(tokens, invite.invite_id, body);
}

}  // namespace

Result<OpOutcome> create_org_invite(session::Session& session, std::string_view org_id, std::string_view email,
                                    OrgRole role, const std::optional<std::string>& expiry, bool apply) {
  // The e-mail and the expiry are checked ahead of the dry-run exit, so a preview refuses the same
  // input as a real run. For the e-mail only blankness is tested.
  const std::string trimmed(trim_white_space(email));
  if (trimmed.empty()) return std::unexpected(CliError::refused("an invitee email is required"));
  TRY_ASSIGN(const std::optional<std::string> expires_at, check_invite_expiry(expiry));
  const std::string_view wire_role = org_role_wire_name(role);
  if (!apply) {
    return OpOutcome::dry_run("create_org_invite", {{"orgId", org_id},
                                                    {"memberEmail", trimmed},
                                                    {"role", wire_role},
                                                    {"expiresAt", view::text_or_null(expires_at)}});
  }
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::OrganizationInviteCreated created,
             endpoints::create_org_invite(
                 tokens, org_id, {.member_email = trimmed, .role = std::string(wire_role), .expires_at = expires_at}));
  return OpOutcome::applied(
      {{"inviteId", created.invite_id}, {"note", k_invite_created_note}, {"orgId", org_id}, {"role", wire_role}});
}

Result<std::vector<records::OrganizationInvite>> list_org_invites(session::Session& session,
                                                                  std::string_view org_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(auto list, endpoints::list_org_invites(tokens, org_id));
  // A member of a local variable is not moved implicitly on return; without std::move the whole
  // vector would be copied.
  return std::move(list.invites);
}

Result<OpOutcome> claim_org_invite(session::Session& session, std::string_view token, bool apply) {
  const std::string_view trimmed = trim_white_space(token);
  if (trimmed.empty()) return std::unexpected(CliError::refused("an invitation token is required"));
  // The preview leaves the token out of its output. As nothing is sent, it does not tell whether
  // the service would accept the token.
  if (!apply) return OpOutcome::dry_run("claim_org_invite", {{"claim", "an organization invitation"}});
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::OrganizationInviteClaimed claimed, endpoints::claim_org_invite(tokens, trimmed));
  return OpOutcome::applied({{"claimed", true}, {"note", k_invite_claimed_note}, {"orgId", claimed.org_id}});
}

Result<OpOutcome> revoke_org_invite(session::Session& session, std::string_view invite_id, bool apply) {
  if (!apply) return OpOutcome::dry_run("revoke_org_invite", {{"inviteId", invite_id}});
  session::TokenSessionOf tokens(session);
  TRY(endpoints::revoke_org_invite(tokens, invite_id));
  return OpOutcome::applied({{"inviteId", invite_id}, {"revoked", true}});
}

Result<OpOutcome> seal_org_invites(session::Session& session, const std::optional<std::string>& org, bool apply,
                                   const ClaimerKeyConfirmation& confirm) {
  // Unlike in the other operations, the service is asked before `apply` is looked at, because the
  // dry run shows the pending invitations. That step only reads.
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(auto list, endpoints::list_claimed_org_invites(tokens));
  // Filtering comes before the dry-run exit so that the preview and the real run cover the same
  // invitations. The id must match exactly.
  if (org) std::erase_if(list.invites, [&](const auto& invite) { return invite.org_id != *org; });
  if (!apply) return OpOutcome::dry_run("seal_org_invites", {{"pending", view::org_claimed_invite_rows(list.invites)}});

  nlohmann::json rows = nlohmann::json::array();
  // A failure is written into its own row and the loop goes on. The outcome is "applied" even if
  // no invitation could be sealed, so callers have to read the rows.
  for (const auto& invite : list.invites) {
    nlohmann::json row = {{"inviteId", invite.invite_id}, {"orgId", invite.org_id}, {"role", invite.role}};
    // Reset for each invitation: a flag left true by an earlier "no" would make seal_one skip
    // every later one.
    bool declined = false;
    const auto sealed = seal_one(session, invite, confirm, declined);
    // seal_one also returns success after a "no", so both values are needed. A sent seal gives
    // true and no "error"; a failure gives false with its message; a "no" gives false with
    // k_seal_declined.
    row["sealed"] = sealed.has_value() && !declined;
    if (!sealed) row["error"] = sealed.error().display();
    else if (declined) row["error"] = k_seal_declined;
    rows.push_back(std::move(row));
  }
  return OpOutcome::applied({{"invites", std::move(rows)}});
}

}  // namespace korvella::core::organizations
