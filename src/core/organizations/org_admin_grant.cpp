/*
 * Seals the organization private key to one member's published key and packs it as a grant item,
 * which the caller has to send.
 */
#include "core/organizations/org_admin_grant.hpp"

#include <fmt/format.h>

#include "base/try.hpp"
#include "crypto/base64.hpp"
#include "crypto/org_keys.hpp"
#include "records/organizations.hpp"

namespace korvella::core::organizations {

Result<endpoints::OrgKeyGrantItem> seal_admin_org_key_grant(ByteView private_key, std::int32_t key_epoch,
                                                           std::string_view grantee_user_id,
                                                           std::string_view member_public_key_id,
                                                           std::string_view member_x25519_public_key) {
  // Decoding comes first so that unreadable text is refused with the decoder's own reason, before
  // the private key is used.
  const auto public_key = crypto::decode_base64(member_x25519_public_key);
  if (!public_key) {
    return std::unexpected(
        CliError::refused(fmt::format("malformed published sharing key: {}", public_key.error().display())));
  }
  TRY_ASSIGN(std::string sealed, crypto::seal_org_key_to_admin(private_key, *public_key));
  // The epoch and the published key's id are recorded as given and not compared with the keys, so
  // the caller must pass the ones that belong to them.
  return endpoints::OrgKeyGrantItem{.kind = std::string(records::k_admin_seal_grant),
                                    .grantee_user_id = std::string(grantee_user_id),
                                    .sealed_blob = std::move(sealed),
                                    .key_epoch = key_epoch,
                                    .member_public_key_id = std::string(member_public_key_id)};
}

}  // namespace korvella::core::organizations
