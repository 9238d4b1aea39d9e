#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"
#include "crypto/signing_key.hpp"

namespace korvella::crypto {

// "grant-v1:{resourceId}:{memberId}:{role}:{keyEpoch}"
std::string grant_text(std::string_view resource_id, std::string_view member_id, std::string_view role,
                       std::uint32_t key_epoch);

[[nodiscard]] CryptoResult<Signature> sign_grant(ByteView owner_secret, std::string_view resource_id,
                                                 std::string_view member_id, std::string_view role,
                                                 std::uint32_t key_epoch);

// True only when an owner key is given and `sig` (standard base64) is that
// owner's Ed25519 signature over the grant text; any key or signature that
// cannot be checked gives false, never an error.
bool grant_signature_holds(std::optional<ByteView> owner_public_key, std::string_view sig,
                           std::string_view resource_id, std::string_view member_id, std::string_view role,
                           std::uint32_t key_epoch);

}  // namespace korvella::crypto
