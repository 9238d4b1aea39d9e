#pragma once

#include <optional>
#include <string>

#include "api/refresh_and_repeat.hpp"
#include "base/secret.hpp"
#include "crypto/sharing_identity.hpp"
#include "records/login.hpp"

// This device's sharing identity: an X25519 pair that members' keys are sealed
// to and an Ed25519 pair that signs the roles the account grants. Its secret
// halves exist only wrapped under the account data key, inside the key
// material; the service publishes the public halves.

namespace korvella::endpoints {

// What signing a grant role needs.
struct SharingSigner {
  SecretBytes signing_key;    // Ed25519 secret key (seed, then public key), 64 bytes
  std::string public_key_id;  // sent as roleSignerPublicKeyId
  std::string user_id;        // the account's, as its published key names it
  // The fingerprint of the X25519 key of an identity this call made and
  // published, when the key material was then answered without it: whatever
  // identity the account had before is gone from it, as a login's `made_new`.
  std::optional<std::string> made_new = {};
};

// What this machine keeps of the account's own identity. The service holds
// both halves of it (the key material and the published key), so it could
// answer the key material without an identity, which would make the account
// look new and have a new identity made in place of the one every peer pinned;
// and two devices provisioning at once can leave one identity published and
// the other stored. A machine that keeps nothing uses `NoIdentityMemory`.
class IdentityMemory {
 public:
  virtual ~IdentityMemory() = default;
  // Whether a new identity may be made for an account whose key material holds
  // none: refused (the refusal to show as it is) when this machine saw one.
  [[nodiscard]] virtual Result<void> may_make_identity() = 0;
  // The key material holding `keys` was stored (its PUT answered) or read.
  [[nodiscard]] virtual Result<void> saw_identity(const crypto::SharingPublicKeys& keys) = 0;
  // `keys` are about to be sent to be published. Kept before they are sent:
  // an answer that never arrives does not make them any less this machine's.
  [[nodiscard]] virtual Result<void> publishing(const crypto::SharingPublicKeys& keys) = 0;
  // Whether this machine ever sent `keys` to be published.
  [[nodiscard]] virtual Result<bool> published_here(const crypto::SharingPublicKeys& keys) = 0;
  // The service's answer for the account's own published key names the
  // account's user id: the account's, where the login named none.
  virtual void named_user(std::string_view /*user_id*/) {}
};

class NoIdentityMemory final : public IdentityMemory {
 public:
  Result<void> may_make_identity() override { return {}; }
  Result<void> saw_identity(const crypto::SharingPublicKeys&) override { return {}; }
  Result<void> publishing(const crypto::SharingPublicKeys&) override { return {}; }
  Result<bool> published_here(const crypto::SharingPublicKeys&) override { return false; }
};

// Makes sure the account has an identity and that the service publishes
// exactly its public keys, creating one when the key material holds none
// and `memory` allows it. `data_key` and `key_material` are the session's;
// `key_material` is replaced when a new identity is stored.
//
// A new identity is stored in the key material before its public keys are
// published: published first, a failed store would leave a key that members
// seal to while its secret half is gone. Stored first, a failed publish
// leaves an identity that the next call finds unpublished and publishes. Once
// published, the key material is read back, and the signer says when it came
// back without the identity made (`made_new`).
[[nodiscard]] Result<SharingSigner> ensure_sharing_identity(api::TokenSession& session, ByteView data_key,
                                                            std::optional<records::KeyMaterial>& key_material,
                                                            IdentityMemory& memory);
[[nodiscard]] Result<SharingSigner> ensure_sharing_identity(
    api::TokenSession& session, ByteView data_key, std::optional<records::KeyMaterial>& key_material);

// Why the login's publication of the account's key did not end as it should.
struct LoginKeyProblem {
  enum class Kind {
    not_published,      // it stopped before the key went out, or the service refused it
    perhaps_published,  // the publication (or its check) got no answer that reads
    refused,            // published key and key material disagree, or the identity is withheld
    made_new,           // a new identity was made and published, and the key material is then
                        // answered without it: whatever the account had before is gone from it
  };
  Kind kind;
  CliError cause;
  std::string fingerprint = {};  // made_new: that of the new identity's X25519 key
};

// What a password login does so that others can share with the account at
// once. With an identity stored: publishes it when nothing is published, and
// again when what is published is another key that this machine itself sent
// (a race with another device that this one lost); any other published key is
// refused as another device's rotation, and nothing is written. Without one:
// refused when `memory` does not allow a new one; else, when the service
// publishes nothing, a new identity is made, stored and published, and then
// the key material and the published key are read back: when another device
// stored its identity meanwhile, that identity is the account's, and it is
// published and checked once more; when the key material comes back without
// any, the login says it made one (made_new). `key_material` ends as the
// service holds it.
[[nodiscard]] std::optional<LoginKeyProblem> publish_sharing_key_at_login(
    api::TokenSession& session, ByteView data_key, std::optional<records::KeyMaterial>& key_material,
    IdentityMemory& memory);

}  // namespace korvella::endpoints
