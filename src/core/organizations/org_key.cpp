#include "core/organizations/org_key.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "core/sharing/keyrings.hpp"
#include "core/sharing/sharing_secret.hpp"
#include "crypto/org_keys.hpp"
#include "endpoints/organizations.hpp"
#include "session/token_session.hpp"

namespace korvella::core::organizations {
namespace {

bool same_bytes(ByteView a, ByteView b) { return std::ranges::equal(a, b); }

// The grants as the service lists them for this account: the grantee is not
// compared, a grant sealed to someone else simply fails to open.
Result<std::vector<records::OrganizationKeyGrant>> admin_seals(session::Session& session,
                                                              std::string_view org_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(auto list, endpoints::list_org_key_grants(tokens, org_id));
  std::erase_if(list.grants, [](const auto& grant) { return grant.kind != records::k_admin_seal_grant; });
  return std::move(list.grants);
}

Result<SecretBytes> sharing_secret(const session::Session& session) {
  TRY_ASSIGN(auto secret, sharing::session_sharing_secret(session));
  if (!secret) {
    return std::unexpected(
        CliError::refused("the local sharing identity needed to open the organization key is unavailable"));
  }
  return std::move(*secret);
}

Result<OrgKeyEpochs> open_from_grants(session::Session& session, const records::Organization& org,
                                      std::span<const records::OrganizationKeyGrant> grants,
                                      bool with_older) {
  const auto current = std::ranges::find_if(
      grants, [&](const auto& grant) { return grant.key_epoch == org.current_org_key_epoch; });
  if (current == grants.end()) {
    return std::unexpected(
        CliError::refused("this account holds no current organization key; only an admin can run this"));
  }
  TRY_ASSIGN(const SecretBytes secret, sharing_secret(session));
  TRY_ASSIGN(SecretBytes key, crypto::recover_org_private_key(current->sealed_blob, secret));
  remember_org_key(session, key);

  OrgKeyEpochs keys{HeldOrgKey{key}, {}};
  if (!with_older) return keys;
  if (const auto epoch = sharing::key_epoch_of(org.current_org_key_epoch))
    sharing::insert_key(keys.by_epoch, *epoch, std::move(key));
  for (const auto& grant : grants) {
    const auto epoch = sharing::key_epoch_of(grant.key_epoch);
    if (!epoch || keys.by_epoch.contains(*epoch)) continue;
    if (auto older = crypto::recover_org_private_key(grant.sealed_blob, secret))
      sharing::insert_key(keys.by_epoch, *epoch, std::move(*older));
  }
  return keys;
}

Result<OrgKeyEpochs> open_keys(session::Session& session, const records::Organization& org, bool with_older) {
  TRY_ASSIGN(const auto grants, admin_seals(session, org.id));
  return open_from_grants(session, org, grants, with_older);
}

}  // namespace

Result<std::uint8_t> check_org_key_epoch(std::int32_t epoch) {
  if (epoch < 0 || epoch > 255) {
    return std::unexpected(CliError::refused(
        fmt::format("organization key epoch {} is outside the supported 0..255 range", epoch)));
  }
  return static_cast<std::uint8_t>(epoch);
}

void remember_org_key(session::Session& session, ByteView key) {
  for (const auto& held : session.org_keys)
    if (same_bytes(held, key)) return;
  session.org_keys.emplace_back(key.begin(), key.end());
}

void prefer_org_key(session::Session& session, ByteView key) {
  // Erasing moves the later entries down; the removed buffers wipe themselves.
  std::erase_if(session.org_keys, [&](const SecretBytes& held) { return same_bytes(held, key); });
  session.org_keys.emplace(session.org_keys.begin(), key.begin(), key.end());
}

Result<HeldOrgKey> open_org_key(session::Session& session, const records::Organization& org) {
  TRY_ASSIGN(auto keys, open_keys(session, org, false));
  return std::move(keys.current);
}

Result<std::optional<HeldOrgKey>> held_org_key(session::Session& session, const records::Organization& org) {
  TRY_ASSIGN(const auto grants, admin_seals(session, org.id));
  auto opened = open_from_grants(session, org, grants, false);
  if (!opened) return std::optional<HeldOrgKey>();
  return std::optional(std::move(opened->current));
}

Result<OrgKeyEpochs> open_org_key_epochs(session::Session& session, const records::Organization& org) {
  return open_keys(session, org, true);
}

Result<records::Organization> find_organization(session::Session& session, std::string_view org_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(auto list, endpoints::list_organizations(tokens));
  for (auto& org : list.orgs)
    if (org.id == org_id) return std::move(org);
  return std::unexpected(CliError::refused("the organization is unavailable to this session"));
}

Result<OrgWithKey> org_for_session(session::Session& session, std::string_view org_id) {
  TRY_ASSIGN(auto org, find_organization(session, org_id));
  TRY_ASSIGN(auto key, open_org_key(session, org));
  return OrgWithKey{std::move(org), std::move(key)};
}

}  // namespace korvella::core::organizations
