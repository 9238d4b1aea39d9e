#include "crypto/grant.hpp"

#include <fmt/format.h>

#include "base/try.hpp"
#include "crypto/base64.hpp"
#include "crypto/json_object_writer.hpp"
#include "crypto/role_payload.hpp"
#include "crypto/sealed_box.hpp"
#include "crypto/sizes.hpp"

namespace korvella::crypto {

std::string grant_text(std::string_view resource_id, std::string_view member_id, std::string_view role,
                       std::uint32_t key_epoch) {
  return fmt::format("grant-v1:{}:{}:{}:{}", resource_id, member_id, role, key_epoch);
}

CryptoResult<Signature> sign_grant(ByteView owner_secret, std::string_view resource_id,
                                   std::string_view member_id, std::string_view role,
                                   std::uint32_t key_epoch) {
  TRY_ASSIGN(const auto key, ed25519_signing_key(owner_secret));
  return key.sign(as_bytes(grant_text(resource_id, member_id, role, key_epoch)));
}

CryptoResult<SealedGrant> seal_grant_for_member(ByteView rk, std::string_view role,
                                                std::string_view resource_id, std::string_view member_id,
                                                std::uint32_t key_epoch, ByteView member_public_key,
                                                ByteView owner_secret) {
  SealedGrant grant;
  TRY_ASSIGN(grant.sealed_rk, seal_box_base64(rk, member_public_key));
  TRY_ASSIGN(const Signature sig, sign_grant(owner_secret, resource_id, member_id, role, key_epoch));
  const RolePayload payload{
      .resource_id = std::string(resource_id),
      .member_id = std::string(member_id),
      .role = std::string(role),
      .key_epoch = key_epoch,
      .sig = encode_base64(sig),
  };
  auto written = write_role_payload(payload);
  if (!written) return std::unexpected(CryptoError::format("role payload serialize: " + written.error()));
  TRY_ASSIGN(grant.sealed_role, seal_box_base64(*written, member_public_key));
  return grant;
}

namespace {

// Every check here only decides the flag: a grant whose signature cannot be
// verified still delivers its key, and the caller decides what it may be used for.
bool owner_signature_holds(const RolePayload& payload, std::optional<ByteView> owner_public_key) {
  if (!owner_public_key || owner_public_key->size() != k_ed25519_public_size) return false;
  const auto sig = decode_base64(payload.sig);
  if (!sig || sig->size() != k_signature_size) return false;
  const std::string text =
      grant_text(payload.resource_id, payload.member_id, payload.role, payload.key_epoch);
  return ed25519_verify(*owner_public_key, *sig, as_bytes(text));
}

}  // namespace

CryptoResult<OpenedGrant> open_sealed_grant(std::string_view sealed_rk, std::string_view sealed_role,
                                            ByteView own_secret, std::optional<ByteView> owner_public_key) {
  TRY_ASSIGN(const auto secret, x25519_secret_of(own_secret));
  TRY_ASSIGN(SecretBytes rk, open_sealed_box_bytes(secret, sealed_rk));
  if (rk.size() != k_key_size) {
    return std::unexpected(
        CryptoError::format(fmt::format("recovered RK must be {} bytes, got {}", k_key_size, rk.size())));
  }
  TRY_ASSIGN(const SecretBytes role_json, open_sealed_box_bytes(secret, sealed_role));
  auto payload = deserialize_role_payload(role_json);
  if (!payload) return std::unexpected(CryptoError::format("grant role payload: " + payload.error().text()));
  const bool verified = owner_signature_holds(*payload, owner_public_key);
  return OpenedGrant{
      .rk = std::move(rk),
      .role = std::move(payload->role),
      .key_epoch = payload->key_epoch,
      .signature_verified = verified,
  };
}

CryptoResult<std::string> seal_label_payload(std::string_view label, ByteView recipient_public_key) {
  auto written = JsonObjectWriter().number("v", 1).string("label", label).finish();
  if (!written) return std::unexpected(CryptoError::format("label payload serialize: " + written.error()));
  return seal_box_base64(*written, recipient_public_key);
}

}  // namespace korvella::crypto
