/*
 * Builds the new organization's key material and sealed name on this device, then creates the
 * organization with one request. Each TRY step returns early on failure, so no create request goes
 * out unless the sharing key, both key grants and the name are ready. The avatar needs a second
 * request because it addresses an organization that already exists. The key is remembered for the
 * session only after the service has accepted the create request.
 */
#include "core/organizations/create_organization.hpp"

#include "core/organizations/org_admin_grant.hpp"
#include "core/organizations/org_key.hpp"
#include "core/organizations/org_names.hpp"
#include "core/organizations/org_recovery_phrase.hpp"
#include "core/sharing/own_sharing_identity.hpp"
#include "crypto/org_keys.hpp"
#include "crypto/uuid_v7.hpp"
#include "endpoints/organizations.hpp"
#include "endpoints/sharing.hpp"
#include "endpoints/sharing_identity.hpp"
#include "records/org_content.hpp"
#include "session/token_session.hpp"

namespace korvella::core::organizations {

Result<CreatedOrganization> create_organization(session::Session& session, std::string_view name,
                                                const std::optional<std::string>& color,
                                                const std::optional<std::string>& glyph) {
  session::TokenSessionOf tokens(session);
  const std::string org_id = crypto::new_uuid_v7();
  // Publishes this device's identity when the account has none, so the
  // founder's own key can receive the first grant.
  TRY(sharing::ensure_own_sharing_identity(session));
  TRY_ASSIGN(const auto mine, endpoints::get_my_sharing_key(tokens));
  if (!mine) {
    return std::unexpected(
        CliError::refused("this account has no published sharing key; unlock it in the app once, then retry"));
  }

  TRY_ASSIGN(const crypto::OrgKeyPair pair, crypto::generate_org_keypair());
  TRY_ASSIGN(endpoints::OrgKeyGrantItem admin_seal,
             seal_admin_org_key_grant(pair.private_key, 0, mine->user_id, mine->id, mine->x25519_public_key));
  TRY_ASSIGN(RecoveryPhrase recovery, derive_recovery_phrase(pair.private_key));
  TRY_ASSIGN(const SecretBytes content_key, crypto::derive_org_content_key(pair.private_key));
  // Sealed with the same id that goes into the request body and with epoch 0, the epoch both
  // grants carry, so the three have to change together.
  TRY_ASSIGN(std::string sealed_name, records::seal_org_name(name, content_key, org_id, 0));

  endpoints::CreateOrganizationRequest body;
  body.id = org_id;
  body.encrypted_name = std::move(sealed_name);
  // Moves only wrap_blob out of recovery; its phrase stays intact for the return value below.
  body.org_key_grants = std::vector<endpoints::OrgKeyGrantItem>{
      std::move(admin_seal),
      {.kind = std::string(records::k_recovery_wrap_grant),
       .grantee_user_id = std::nullopt,
       .sealed_blob = std::move(recovery.wrap_blob),
       .key_epoch = 0,
       .member_public_key_id = std::nullopt}};
  TRY_ASSIGN(records::Organization org, endpoints::create_organization(tokens, body));

  if (color || glyph) {
    if (auto updated = endpoints::set_organization_avatar(tokens, org.id, {color, glyph}))
      org = std::move(*updated);
  }
  // Comes after the create call, so a refused request leaves no key remembered for an organization
  // that was never made.
  remember_org_key(session, pair.private_key);
  return CreatedOrganization{organization_view(org, open_org_name_with_key(org, pair.private_key), true),
                             std::move(recovery.phrase)};
}

}  // namespace korvella::core::organizations
