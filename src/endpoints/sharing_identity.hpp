#pragma once

#include <optional>
#include <string>

#include "api/refresh_and_repeat.hpp"
#include "base/secret.hpp"
#include "records/login.hpp"

// This device's sharing identity: an X25519 pair that members' keys are sealed
// to and an Ed25519 pair that signs the roles the account grants. Its secret
// halves exist only wrapped under the account data key, inside the key
// material; the service publishes the public halves.

namespace korvella::endpoints {

// What signing a grant role needs.
struct SharingSigner {
  SecretBytes signing_key;          // Ed25519 secret key (seed, then public key), 64 bytes
  std::string public_key_id;        // sent as roleSignerPublicKeyId
};

// Makes sure the account has an identity and that the service publishes
// exactly its public keys, creating one when the key material holds none.
// `data_key` and `key_material` are the session's; `key_material` is replaced
// when a new identity is stored.
//
// A new identity is stored in the key material before its public keys are
// published: published first, a failed store would leave a key that members
// seal to while its secret half is gone. Stored first, a failed publish
// leaves an identity that the next call finds unpublished and publishes.
[[nodiscard]] Result<SharingSigner> ensure_sharing_identity(api::TokenSession& session, ByteView data_key,
                                                            std::optional<records::KeyMaterial>& key_material);

// What a password login does so that others can share with the account at
// once: reads the key the service publishes for it and, only when there is
// none, publishes this account's identity (the stored one, or a new one made
// and stored in the key material when it holds none). A published key, this
// identity's or not, is left as it is.
[[nodiscard]] Result<void> publish_missing_sharing_key(api::TokenSession& session, ByteView data_key,
                                                       std::optional<records::KeyMaterial>& key_material);

}  // namespace korvella::endpoints
