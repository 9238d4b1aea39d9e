#include "endpoints/sharing_identity.hpp"

#include <string_view>
#include <utility>

#include "crypto/sharing_identity.hpp"
#include "endpoints/sharing.hpp"

namespace korvella::endpoints {

namespace {

constexpr std::string_view k_no_account_key =
    "sharing requires the account key; run as yourself (a scoped agent cannot own a resource to share)";
constexpr std::string_view k_key_mismatch =
    "the current published sharing key does not match this device's signing key; unlock on the device that "
    "completed the rotation";
constexpr std::string_view k_no_key_material =
    "no key material on this session; cannot provision a sharing identity";

// A blob that does not open under the data key is key material this session
// cannot read, whatever the sealing layer's reason.
Result<crypto::SharingSecrets> open_identity(std::string_view wrapped, ByteView data_key) {
  auto secrets = crypto::unwrap_identity_blob(wrapped, data_key);
  if (!secrets) return std::unexpected(CliError::unauthorized());
  return std::move(*secrets);
}

SharingSigner signer_of(crypto::SharingSecrets&& secrets, std::string public_key_id) {
  return SharingSigner{std::move(secrets.ed25519_secret), std::move(public_key_id)};
}

// An identity already stored: check it against what the service publishes, or
// publish it when nothing is.
Result<SharingSigner> use_stored_identity(api::TokenSession& session, std::string_view wrapped,
                                          ByteView data_key) {
  TRY_ASSIGN(crypto::SharingSecrets secrets, open_identity(wrapped, data_key));
  TRY_ASSIGN(const crypto::SharingPublicKeys device,
             crypto::sharing_public_keys(secrets.x25519_secret, secrets.ed25519_secret));
  TRY_ASSIGN(const auto published, get_my_sharing_key(session));
  if (published) {
    if (published->x25519_public_key != device.x25519_public_key ||
        published->ed25519_public_key != device.ed25519_public_key)
      return std::unexpected(CliError::refused(std::string(k_key_mismatch)));
    return signer_of(std::move(secrets), published->id);
  }
  TRY_ASSIGN(records::PublicKey key,
             publish_sharing_key(session, device.x25519_public_key, device.ed25519_public_key));
  return signer_of(std::move(secrets), std::move(key.id));
}

// The stored identity's public keys published, the service holding none.
Result<void> publish_stored_identity(api::TokenSession& session, std::string_view wrapped, ByteView data_key) {
  TRY_ASSIGN(const crypto::SharingSecrets secrets, open_identity(wrapped, data_key));
  TRY_ASSIGN(const crypto::SharingPublicKeys device,
             crypto::sharing_public_keys(secrets.x25519_secret, secrets.ed25519_secret));
  TRY(publish_sharing_key(session, device.x25519_public_key, device.ed25519_public_key));
  return {};
}

Result<SharingSigner> provision_identity(api::TokenSession& session, ByteView data_key,
                                         std::optional<records::KeyMaterial>& key_material) {
  TRY_ASSIGN(const crypto::NewSharingIdentity identity, crypto::generate_sharing_identity(data_key));
  records::KeyMaterial updated = *key_material;
  updated.wrapped_x25519_sk = identity.wrapped_identity;
  TRY(put_key_material(session, updated));
  key_material = std::move(updated);
  TRY_ASSIGN(records::PublicKey key,
             publish_sharing_key(session, identity.x25519_public_key, identity.ed25519_public_key));
  TRY_ASSIGN(crypto::SharingSecrets secrets, open_identity(identity.wrapped_identity, data_key));
  return signer_of(std::move(secrets), std::move(key.id));
}

}  // namespace

Result<void> publish_missing_sharing_key(api::TokenSession& session, ByteView data_key,
                                         std::optional<records::KeyMaterial>& key_material) {
  if (data_key.empty()) return std::unexpected(CliError::refused(std::string(k_no_account_key)));
  TRY_ASSIGN(const auto published, get_my_sharing_key(session));
  if (published) return {};
  if (key_material && key_material->wrapped_x25519_sk)
    return publish_stored_identity(session, *key_material->wrapped_x25519_sk, data_key);
  if (!key_material) return std::unexpected(CliError::refused(std::string(k_no_key_material)));
  TRY(provision_identity(session, data_key, key_material));
  return {};
}

Result<SharingSigner> ensure_sharing_identity(api::TokenSession& session, ByteView data_key,
                                              std::optional<records::KeyMaterial>& key_material) {
  if (data_key.empty()) return std::unexpected(CliError::refused(std::string(k_no_account_key)));
  if (key_material && key_material->wrapped_x25519_sk)
    return use_stored_identity(session, *key_material->wrapped_x25519_sk, data_key);
  if (!key_material) return std::unexpected(CliError::refused(std::string(k_no_key_material)));
  return provision_identity(session, data_key, key_material);
}

}  // namespace korvella::endpoints
