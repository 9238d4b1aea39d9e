/*
 * Builds and opens the sealed texts of a grant. Sealing encrypts the resource key to the member,
 * signs the ids, role and epoch with the owner's secret, and seals those values with the signature
 * as a second text. Opening reverses this with the member's secret and reports whether the
 * signature held. The first failing step ends either function with its error, so no partly filled
 * grant is returned.
 */
#include "records/sealed_grant.hpp"

#include <fmt/format.h>

#include "base/try.hpp"
#include "crypto/base64.hpp"
#include "crypto/grant.hpp"
#include "crypto/sealed_box.hpp"
#include "crypto/sizes.hpp"
#include "json/object_writer.hpp"
#include "records/role_payload.hpp"

namespace korvella::records {

CryptoResult<SealedGrantTexts> seal_grant_for_member(ByteView rk, std::string_view role,
                                                     std::string_view resource_id, std::string_view member_id,
                                                     std::uint32_t key_epoch, ByteView member_public_key,
                                                     ByteView owner_secret) {
  SealedGrantTexts grant;
  TRY_ASSIGN(grant.sealed_rk, crypto::seal_box_base64(rk, member_public_key));
  TRY_ASSIGN(const crypto::Signature sig,
             crypto::sign_grant(owner_secret, resource_id, member_id, role, key_epoch));
  // The payload repeats exactly the four values signed above, because the opener checks the
  // signature against what it reads here; a value that differed would leave signature_verified
  // false.
  const RolePayload payload{
      .resource_id = std::string(resource_id),
      .member_id = std::string(member_id),
      .role = std::string(role),
      .key_epoch = key_epoch,
      .sig = crypto::encode_base64(sig),
  };
  auto written = write_role_payload(payload);
  if (!written) return std::unexpected(CryptoError::format("role payload serialize: " + written.error()));
  TRY_ASSIGN(grant.sealed_role, crypto::seal_box_base64(*written, member_public_key));
  return grant;
}

// The signature only decides the flag: a grant whose signature cannot be
// verified still delivers its key, and the caller decides what it may be used for.
CryptoResult<OpenedGrant> open_sealed_grant(std::string_view sealed_rk, std::string_view sealed_role,
                                            ByteView own_secret, std::optional<ByteView> owner_public_key) {
  TRY_ASSIGN(const auto secret, crypto::x25519_secret_of(own_secret));
  TRY_ASSIGN(SecretBytes rk, crypto::open_sealed_box_bytes(secret, sealed_rk));
  // A sealed box can hold plaintext of other lengths, so the size is checked before the bytes are
  // passed on as a key.
  if (rk.size() != crypto::k_key_size) {
    return std::unexpected(CryptoError::format(
        fmt::format("recovered RK must be {} bytes, got {}", crypto::k_key_size, rk.size())));
  }
  TRY_ASSIGN(const SecretBytes role_json, crypto::open_sealed_box_bytes(secret, sealed_role));
  auto payload = deserialize_role_payload(role_json);
  if (!payload) return std::unexpected(CryptoError::format("grant role payload: " + payload.error().text()));
  // This must run before the return below, which moves the strings out of the payload. The ids and
  // role are checked as read from the payload; comparing them with the resource and member
  // expected is left to the caller.
  const bool verified = crypto::grant_signature_holds(owner_public_key, payload->sig, payload->resource_id,
                                                      payload->member_id, payload->role, payload->key_epoch);
  return OpenedGrant{
      .rk = std::move(rk),
      .resource_id = std::move(payload->resource_id),
      .member_id = std::move(payload->member_id),
      .role = std::move(payload->role),
      .key_epoch = payload->key_epoch,
      .sig = std::move(payload->sig),
      .signature_verified = verified,
  };
}

CryptoResult<std::string> seal_label_payload(std::string_view label, ByteView recipient_public_key) {
  // The writer builds the JSON, so the label is never pasted into it by hand; the label Home gives
  // {"v":1,"label":"Home"}.
  auto written = json::ObjectWriter().number("v", 1).string("label", label).finish();
  if (!written) return std::unexpected(CryptoError::format("label payload serialize: " + written.error()));
  return crypto::seal_box_base64(*written, recipient_public_key);
}

}  // namespace korvella::records
