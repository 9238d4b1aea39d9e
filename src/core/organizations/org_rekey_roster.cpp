#include "core/organizations/org_rekey_roster.hpp"

#include <fmt/format.h>

#include <algorithm>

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

Result<OrgRekeyRoster> plan_org_rekeys(session::Session& session, trust::TrustState& trust,
                                       std::span<const std::string> projects,
                                       std::string_view excluded_user_id,
                                       std::span<const records::OrganizationMember> members) {
  OrgRekeyRoster roster;
  session::TokenSessionOf tokens(session);
  for (const auto& project_id : projects) {
    auto emails = org_project_grants(session, project_id, excluded_user_id);
    for (const auto& email : emails ? *emails : std::vector<std::string>{}) {
      const std::string trimmed(trim_white_space(email));
      const std::string pinned = trust::pinned_email_of(trimmed);
      if (trimmed.empty() || std::ranges::any_of(roster.recipients, [&](const sharing::KeyRecipient& r) {
            return trust::pinned_email_of(r.email) == pinned;
          }))
        continue;
      TRY_ASSIGN(const auto published, endpoints::lookup_sharing_key(tokens, trimmed));
      if (!published || !trust::decode_public_key(published->x25519_public_key)) continue;
      TRY_ASSIGN(const trust::TrustedPerson person,
                 trust::check_person(trust, trimmed, *published, "member X25519 public key"));
      roster.recipients.push_back(
          {trimmed, person.fingerprint, person.first_seen, !is_member(members, published->user_id)});
      roster.recipient_accounts.push_back(published->user_id);
    }
    roster.project_ids.push_back(project_id);
    roster.emails.push_back(std::move(emails));
  }
  return roster;
}

std::vector<std::string> leave_out_removed_members(OrgRekeyRoster& roster,
                                                   std::span<const records::OrganizationMember> before,
                                                   std::span<const records::OrganizationMember> now) {
  std::vector<std::string> removed;
  for (std::size_t i = 0; i < roster.recipients.size();) {
    const std::string& account = roster.recipient_accounts[i];
    if (!is_member(before, account) || is_member(now, account)) {
      roster.recipients[i].outside_org = !is_member(now, account);
      ++i;
      continue;
    }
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
    if (std::ranges::equal(*key, own_key)) continue;
    TRY_ASSIGN(const bool first_seen, trust::check_account_key(trust, admin->member_user_id,
                                                               fmt::format("admin {}", admin->member_user_id),
                                                               trust::PeerKeyKind::sealing, *key));
    recipients.push_back({.email = admin->member_user_id,
                          .fingerprint = crypto::key_fingerprint(*key),
                          .first_seen = first_seen,
                          .outside_org = false,
                          .name = admin->display_name});
  }
  return recipients;
}

void name_admins_by_address(std::span<sharing::KeyRecipient> admins, const OrgRekeyRoster& roster) {
  for (auto& admin : admins) {
    for (std::size_t i = 0; i < roster.recipients.size() && i < roster.recipient_accounts.size(); ++i)
      if (roster.recipient_accounts[i] == admin.email) admin.name = roster.recipients[i].email;
  }
}

}  // namespace korvella::core::organizations
