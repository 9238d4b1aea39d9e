#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"

namespace korvella::records {

// The two texts a grant carries to a member: the resource key and the signed
// role, each sealed to the member's X25519 key.
struct SealedGrantTexts {
  std::string sealed_rk;
  std::string sealed_role;
};

// What the member learns from a grant. signature_verified is true only when an
// owner key was given and the owner's signature over the payload held.
struct OpenedGrant {
  SecretBytes rk;
  std::string resource_id;  // as the owner signed it
  std::string member_id;
  std::string role;
  std::uint32_t key_epoch = 0;
  std::string sig;  // the owner's signature as written, to check under another key than the one given
  bool signature_verified = false;
};

[[nodiscard]] CryptoResult<SealedGrantTexts> seal_grant_for_member(
    ByteView rk, std::string_view role, std::string_view resource_id, std::string_view member_id,
    std::uint32_t key_epoch, ByteView member_public_key, ByteView owner_secret);

[[nodiscard]] CryptoResult<OpenedGrant> open_sealed_grant(std::string_view sealed_rk,
                                                          std::string_view sealed_role, ByteView own_secret,
                                                          std::optional<ByteView> owner_public_key);

// The grant's label, {"v":1,"label":...} sealed to the recipient.
[[nodiscard]] CryptoResult<std::string> seal_label_payload(std::string_view label,
                                                           ByteView recipient_public_key);

}  // namespace korvella::records
