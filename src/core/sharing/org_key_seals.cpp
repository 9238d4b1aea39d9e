/*
 * Turns the sealed grants an admin holds into an organization's private keys. The grants are
 * listed from the service and narrowed to the admin kind, then opened with the account's sharing
 * secret. The key of the current epoch is copied into the session's organization keys as soon as
 * it opens, so both ways of opening share that list. An organization record is needed first,
 * because its current epoch decides which grant has to open.
 */
#include "core/sharing/org_key_seals.hpp"

#include <algorithm>

#include "base/try.hpp"
#include "core/sharing/sharing_secret.hpp"
#include "crypto/org_keys.hpp"
#include "endpoints/organizations.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {
namespace {

// A secret that could not be read keeps its own error; only one that is absent turns into this
// refusal.
Result<SecretBytes> sharing_secret_for_org_key(const session::Session& session) {
  TRY_ASSIGN(auto secret, session_sharing_secret(session));
  if (!secret) {
    return std::unexpected(
        CliError::refused("the local sharing identity needed to open the organization key is unavailable"));
  }
  return std::move(*secret);
}

}  // namespace

Result<std::vector<records::OrganizationKeyGrant>> admin_seal_grants(session::Session& session,
                                                                     std::string_view org_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(auto list, endpoints::list_org_key_grants(tokens, org_id));
  std::erase_if(list.grants, [](const auto& grant) { return grant.kind != records::k_admin_seal_grant; });
  return std::move(list.grants);
}

Result<OpenedOrgKeys> open_admin_seals(session::Session& session, const records::Organization& org,
                                       std::span<const records::OrganizationKeyGrant> grants,
                                       bool with_older) {
  const auto current = std::ranges::find_if(
      grants, [&](const auto& grant) { return grant.key_epoch == org.current_org_key_epoch; });
  if (current == grants.end()) {
    return std::unexpected(
        CliError::refused("this account holds no current organization key; only an admin can run this"));
  }
  // Asked for only after a current grant is found, so an account without one gets the refusal
  // above.
  TRY_ASSIGN(const SecretBytes secret, sharing_secret_for_org_key(session));
  TRY_ASSIGN(SecretBytes key, crypto::recover_org_private_key(current->sealed_blob, secret));
  remember_org_key(session, key);

  OpenedOrgKeys keys{key, {}};
  if (!with_older) return keys;
  // The session holds its own copy by now and `current` another, so the key can be moved. An epoch
  // that does not convert leaves the key out of `by_epoch` only.
  if (const auto epoch = key_epoch_of(org.current_org_key_epoch))
    insert_key(keys.by_epoch, *epoch, std::move(key));
  for (const auto& grant : grants) {
    const auto epoch = key_epoch_of(grant.key_epoch);
    // The current epoch is already in the ring and is not opened twice. Of several grants for one
    // older epoch, the first that opens is kept.
    if (!epoch || keys.by_epoch.contains(*epoch)) continue;
    // An older grant that fails to open is passed over, while the current one above ends the call.
    if (auto older = crypto::recover_org_private_key(grant.sealed_blob, secret))
      insert_key(keys.by_epoch, *epoch, std::move(*older));
  }
  return keys;
}

Result<std::optional<SecretBytes>> held_admin_seal_key(session::Session& session,
                                                       const records::Organization& org) {
  TRY_ASSIGN(const auto grants, admin_seal_grants(session, org.id));
  auto opened = open_admin_seals(session, org, grants, false);
  // Every failure to open counts as holding no key, including a missing sharing secret; the error
  // itself is dropped.
  if (!opened) return std::optional<SecretBytes>();
  return std::optional(std::move(opened->current));
}

void remember_org_key(session::Session& session, ByteView key) {
  for (const auto& held : session.org_keys)
    if (std::ranges::equal(held, key)) return;
  session.org_keys.emplace_back(key.begin(), key.end());
}

Result<std::optional<records::Organization>> find_listed_organization(session::Session& session,
                                                                      std::string_view org_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(auto list, endpoints::list_organizations(tokens));
  for (auto& org : list.orgs)
    if (org.id == org_id) return std::optional(std::move(org));
  return std::optional<records::Organization>();
}

}  // namespace korvella::core::sharing
