#pragma once

#include <cstdint>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "endpoints/organization_bodies.hpp"

namespace korvella::core::organizations {

// The organization private key sealed to one admin's published X25519 key (a
// member's `x25519PublicKey`, standard padded base64) as an "AdminSeal" grant
// naming the admin and the published key. A key that is not base64 is Refused
// "malformed published sharing key: {}"; a sealing failure is Crypto.
[[nodiscard]] Result<endpoints::OrgKeyGrantItem> seal_admin_org_key_grant(ByteView private_key,
                                                                         std::int32_t key_epoch,
                                                                         std::string_view grantee_user_id,
                                                                         std::string_view member_public_key_id,
                                                                         std::string_view member_x25519_public_key);

}  // namespace korvella::core::organizations
