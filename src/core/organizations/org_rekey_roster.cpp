/*
 * Works out whom the new keys of a rotation or removal are sealed to, and touches no project key
 * itself. The plan filters each project's live grants against the left-out members, looks up the
 * remaining addresses and gathers the accepted ones in one roster. That roster can then be pruned
 * with a newer member list. The organization key's admins are gathered separately and joined to
 * the roster by account id. The roster's lists are parallel: project ids, e-mails and withheld
 * grants share one index, recipients and their accounts another, so every change must keep each
 * set in step.
 */
#include "core/organizations/org_rekey_roster.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/trust/peer_pins.hpp"
#include "core/trust/person_trust.hpp"
#include "core/trust/public_key_text.hpp"
#include "crypto/key_fingerprint.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::organizations {

namespace {

bool is_member(std::span<const records::OrganizationMember> members, std::string_view account) {
  return std::ranges::any_of(members, [&](const auto& member) { return member.member_user_id == account; });
}

}  // namespace

// A failed grant listing costs only its own project, whereas a failed lookup or trust check
// returns at once and no roster comes back.
Result<OrgRekeyRoster> plan_org_rekeys(session::Session& session, trust::TrustState& trust,
                                       std::span<const std::string> projects,
                                       std::span<const sharing::LeftOutMember> left_out,
                                       std::span<const records::OrganizationMember> members) {
  OrgRekeyRoster roster;
  // All projects are listed before any grant is judged, because an address found on the last
  // project can exclude a grant on the first.
  std::vector<Result<std::vector<records::ShareGrant>>> listings;
  for (const auto& project_id : projects)
    listings.push_back(org_project_live_grants(session, project_id, ""));
  // The addresses a left-out member's own grants carry are theirs too, on
  // every project.
  roster.left_out.assign(left_out.begin(), left_out.end());
  for (auto& member : roster.left_out) {
    std::vector<std::string> emails = member.emails;
    for (const auto& listing : listings)
      for (const auto& grant : listing ? *listing : std::vector<records::ShareGrant>{})
        if (sharing::held_by(member, grant) && grant.member_email) emails.push_back(*grant.member_email);
    TRY_ASSIGN(auto known, sharing::left_out_member(trust, member.member_type, member.user_id, emails));
    // The record built above starts anew from the trust state, so fingerprints that came only with
    // the caller's record are carried over, without duplicates, before it is replaced.
    for (auto& fingerprint : member.key_fingerprints)
      if (!sharing::is_their_key(known, fingerprint))
        known.key_fingerprints.push_back(std::move(fingerprint));
    member = std::move(known);
  }
  // Both this view and the pointers in the map below refer to elements of roster.left_out, so that
  // vector must not grow or be reassigned while the loop runs.
  const std::span<const sharing::LeftOutMember> out = roster.left_out;
  // Addresses whose key is a left-out member's, once looked up: never again
  // a recipient, on whichever project.
  std::map<std::string, const sharing::LeftOutMember*> theirs;
  session::TokenSessionOf tokens(session);
  for (std::size_t p = 0; p < projects.size(); ++p) {
    const std::string& project_id = projects[p];
    auto& grants = listings[p];
    std::vector<sharing::WithheldGrant> withheld;
    std::vector<std::string> emails;
    for (const auto& grant : grants ? *grants : std::vector<records::ShareGrant>{}) {
      // A left-out member's own grant is dropped without a withheld entry; only the less direct
      // matches below are reported.
      if (!grant.member_email || sharing::holder_of(out, grant) != nullptr) continue;
      if (const auto* named = sharing::named_by_other_id(out, grant)) {
        withheld.push_back(sharing::withheld_grant(grant, *named, sharing::WithheldGrant::By::address));
        continue;
      }
      const std::string trimmed(trim_white_space(*grant.member_email));
      const std::string pinned = trust::pinned_email_of(trimmed);
      if (const auto key = theirs.find(pinned); key != theirs.end()) {
        withheld.push_back(sharing::withheld_grant(grant, *key->second, sharing::WithheldGrant::By::key));
        continue;
      }
      // An address already accepted on an earlier project joins this project's e-mails without a
      // second lookup or trust check. With one person on projects A and B, A adds the recipient
      // and B adds only the e-mail. A blank address also stops here, since there is nothing to
      // look up.
      if (trimmed.empty() || std::ranges::any_of(roster.recipients, [&](const sharing::KeyRecipient& r) {
            return trust::pinned_email_of(r.email) == pinned;
          })) {
        emails.push_back(*grant.member_email);
        continue;
      }
      TRY_ASSIGN(const auto published, endpoints::lookup_sharing_key(tokens, trimmed));
      // A missing key and one that does not decode end alike: the address stays in the project's
      // e-mails but gets no recipient entry, so the next project looks it up again.
      const auto key = published ? trust::decode_public_key(published->x25519_public_key)
                                 : std::expected<Bytes, std::string>(std::unexpected("none"));
      if (key) {
        // Looked at before anything is pinned: their key under another
        // address is theirs all the same.
        const std::string fingerprint = crypto::key_fingerprint(*key);
        const auto owner = std::ranges::find_if(
            out, [&](const sharing::LeftOutMember& m) { return sharing::is_their_key(m, fingerprint); });
        if (owner != out.end()) {
          theirs[pinned] = &*owner;
          withheld.push_back(sharing::withheld_grant(grant, *owner, sharing::WithheldGrant::By::key));
          continue;
        }
      }
      // The e-mail is kept as the grant spells it, while the recipient below holds the trimmed
      // form; comparisons between the two therefore go through pinned_email_of.
      emails.push_back(*grant.member_email);
      if (!key) continue;
      TRY_ASSIGN(const trust::TrustedPerson person,
                 trust::check_person(trust, trimmed, *published, "member X25519 public key"));
      roster.recipients.push_back(
          {trimmed, person.fingerprint, person.first_seen, !is_member(members, published->user_id)});
      roster.recipient_accounts.push_back(published->user_id);
    }
    roster.project_ids.push_back(project_id);
    // A failed listing still fills its slot, with the error here and an empty withheld list below,
    // so later projects keep their index.
    roster.emails.push_back(grants ? Result<std::vector<std::string>>(std::move(emails))
                                   : Result<std::vector<std::string>>(std::unexpected(grants.error())));
    roster.withheld.push_back(std::move(withheld));
  }
  return roster;
}

std::vector<std::string> leave_out_removed_members(OrgRekeyRoster& roster,
                                                   std::span<const records::OrganizationMember> before,
                                                   std::span<const records::OrganizationMember> now) {
  std::vector<std::string> removed;
  // The index advances only when an entry stays. If the second of three is erased, the third moves
  // to index 1 and is examined next.
  for (std::size_t i = 0; i < roster.recipients.size();) {
    const std::string& account = roster.recipient_accounts[i];
    // Someone who was already outside the organization when the roster was planned stays a
    // recipient; only a change from member to non-member removes them. A person who has joined
    // since loses the outside mark.
    if (!is_member(before, account) || is_member(now, account)) {
      roster.recipients[i].outside_org = !is_member(now, account);
      ++i;
      continue;
    }
    // The address is copied out before the erase, which also invalidates the account reference
    // above.
    removed.push_back(roster.recipients[i].email);
    roster.recipients.erase(roster.recipients.begin() + static_cast<std::ptrdiff_t>(i));
    roster.recipient_accounts.erase(roster.recipient_accounts.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (auto& emails : roster.emails) {
    if (!emails) continue;
    std::erase_if(*emails, [&](const std::string& email) {
      const std::string pinned = trust::pinned_email_of(email);
      return std::ranges::any_of(removed,
                                 [&](const std::string& r) { return trust::pinned_email_of(r) == pinned; });
    });
  }
  return removed;
}

// One undecodable or distrusted admin key fails the whole list, while an admin who lists no key is
// passed over.
Result<std::vector<sharing::KeyRecipient>> admin_recipients(
    trust::TrustState& trust, std::span<const records::OrganizationMember* const> admins, ByteView own_key) {
  std::vector<sharing::KeyRecipient> recipients;
  for (const auto* admin : admins) {
    if (!admin->x25519_public_key) continue;
    auto key = trust::decode_public_key(*admin->x25519_public_key);
    if (!key) {
      return std::unexpected(CliError::refused(fmt::format(
          "the organization key would be sealed to a key of admin {} that {}; refusing the rotation",
          admin->member_user_id, key.error())));
    }
    // Compared before the trust check, so this account's own key is never held against the pins as
    // a peer's.
    if (std::ranges::equal(*key, own_key)) continue;
    TRY_ASSIGN(const bool first_seen, trust::check_account_key(trust, admin->member_user_id,
                                                               fmt::format("admin {}", admin->member_user_id),
                                                               trust::PeerKeyKind::sealing, *key));
    // The e-mail field carries the account id here, which name_admins_by_address relies on to find
    // the admin in the roster.
    recipients.push_back({.email = admin->member_user_id,
                          .fingerprint = crypto::key_fingerprint(*key),
                          .first_seen = first_seen,
                          .outside_org = false,
                          .name = admin->display_name});
  }
  return recipients;
}

// Expects entries from admin_recipients and changes only their display name; an admin without a
// roster match keeps the one they had.
void name_admins_by_address(std::span<sharing::KeyRecipient> admins, const OrgRekeyRoster& roster) {
  for (auto& admin : admins) {
    for (std::size_t i = 0; i < roster.recipients.size() && i < roster.recipient_accounts.size(); ++i)
      if (roster.recipient_accounts[i] == admin.email) admin.name = roster.recipients[i].email;
  }
}

}  // namespace korvella::core::organizations
