#include "endpoints/sharing_identity.hpp"

#include <fmt/format.h>

#include <expected>
#include <string_view>
#include <utility>

#include "crypto/base64.hpp"
#include "crypto/key_fingerprint.hpp"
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
constexpr std::string_view k_identity_unanswered =
    "the key material is answered without the sharing identity this login stored";

// A blob that does not open under the data key is key material this session
// cannot read, whatever the sealing layer's reason.
Result<crypto::SharingSecrets> open_identity(std::string_view wrapped, ByteView data_key) {
  auto secrets = crypto::unwrap_identity_blob(wrapped, data_key);
  if (!secrets) return std::unexpected(CliError::unauthorized());
  return std::move(*secrets);
}

struct OpenedIdentity {
  crypto::SharingSecrets secrets;
  crypto::SharingPublicKeys keys;
};

Result<OpenedIdentity> open_with_keys(std::string_view wrapped, ByteView data_key) {
  TRY_ASSIGN(crypto::SharingSecrets secrets, open_identity(wrapped, data_key));
  TRY_ASSIGN(crypto::SharingPublicKeys keys,
             crypto::sharing_public_keys(secrets.x25519_secret, secrets.ed25519_secret));
  return OpenedIdentity{std::move(secrets), std::move(keys)};
}

// Compared as text, byte for byte, both keys.
bool publishes_identity(const records::PublicKey& published, const crypto::SharingPublicKeys& keys) {
  return published.x25519_public_key == keys.x25519_public_key &&
         published.ed25519_public_key == keys.ed25519_public_key;
}

crypto::SharingPublicKeys published_keys_of(const records::PublicKey& published) {
  return {published.x25519_public_key, published.ed25519_public_key};
}

// The account's own published key, read: its user id names the account, and
// the identity seen before is noted under it too.
Result<void> learn_user_of(IdentityMemory& memory, const std::optional<records::PublicKey>& published,
                           const crypto::SharingPublicKeys& seen) {
  if (!published || published->user_id.empty()) return {};
  memory.named_user(published->user_id);
  return memory.saw_identity(seen);
}

SharingSigner signer_of(crypto::SharingSecrets&& secrets, records::PublicKey&& key) {
  return SharingSigner{std::move(secrets.ed25519_secret), std::move(key.id), std::move(key.user_id)};
}

Result<records::PublicKey> publish_identity_keys(api::TokenSession& session, IdentityMemory& memory,
                                                 const crypto::SharingPublicKeys& keys) {
  TRY(memory.publishing(keys));
  return publish_sharing_key(session, keys.x25519_public_key, keys.ed25519_public_key);
}

// An identity already stored: check it against what the service publishes, or
// publish it when nothing is.
Result<SharingSigner> use_stored_identity(api::TokenSession& session, std::string_view wrapped,
                                          ByteView data_key, IdentityMemory& memory) {
  TRY_ASSIGN(OpenedIdentity identity, open_with_keys(wrapped, data_key));
  TRY(memory.saw_identity(identity.keys));
  TRY_ASSIGN(auto published, get_my_sharing_key(session));
  TRY(learn_user_of(memory, published, identity.keys));
  if (published) {
    if (!publishes_identity(*published, identity.keys))
      return std::unexpected(CliError::refused(std::string(k_key_mismatch)));
    return signer_of(std::move(identity.secrets), std::move(*published));
  }
  TRY_ASSIGN(records::PublicKey key, publish_identity_keys(session, memory, identity.keys));
  return signer_of(std::move(identity.secrets), std::move(key));
}

// A new identity, stored in the key material (replaced once its PUT is
// answered, and only then seen) and not yet published.
Result<OpenedIdentity> store_new_identity(api::TokenSession& session, ByteView data_key,
                                          std::optional<records::KeyMaterial>& key_material,
                                          IdentityMemory& memory) {
  TRY_ASSIGN(const crypto::NewSharingIdentity identity, crypto::generate_sharing_identity(data_key));
  records::KeyMaterial updated = *key_material;
  updated.wrapped_x25519_sk = identity.wrapped_identity;
  TRY(put_key_material(session, updated));
  key_material = std::move(updated);
  crypto::SharingPublicKeys keys{identity.x25519_public_key, identity.ed25519_public_key};
  TRY(memory.saw_identity(keys));
  TRY_ASSIGN(crypto::SharingSecrets secrets, open_identity(identity.wrapped_identity, data_key));
  return OpenedIdentity{std::move(secrets), std::move(keys)};
}

std::string fingerprint_of(const crypto::SharingPublicKeys& keys) {
  const auto key = crypto::decode_base64(keys.x25519_public_key);
  return key ? crypto::key_fingerprint(*key) : keys.x25519_public_key;
}

Result<SharingSigner> provision_identity(api::TokenSession& session, ByteView data_key,
                                         std::optional<records::KeyMaterial>& key_material,
                                         IdentityMemory& memory) {
  TRY_ASSIGN(OpenedIdentity identity, store_new_identity(session, data_key, key_material, memory));
  TRY_ASSIGN(records::PublicKey key, publish_identity_keys(session, memory, identity.keys));
  // As after a login's: a service that takes the identity and answers the key
  // material without it would have it replace the one every peer pinned unseen.
  TRY_ASSIGN(const records::KeyMaterial stored, get_key_material(session));
  SharingSigner signer = signer_of(std::move(identity.secrets), std::move(key));
  if (!stored.wrapped_x25519_sk) signer.made_new = fingerprint_of(identity.keys);
  return signer;
}

// -- the login ----------------------------------------------------------------------------------

using ProblemKind = LoginKeyProblem::Kind;

// Where the login's step stops. A plain error (with TRY) stops it before
// anything went out that could have published a key.
struct LoginStop {
  LoginKeyProblem problem;
  LoginStop(CliError cause)
      : problem{ProblemKind::not_published, std::move(cause)} {}  // NOLINT(google-explicit-constructor)
  LoginStop(ProblemKind kind, CliError cause) : problem{kind, std::move(cause)} {}
};
using LoginStep = std::expected<void, LoginStop>;

// A publication whose answer was cut, lost, timed out or did not read may
// well have been made.
LoginStep publish_at_login(api::TokenSession& session, IdentityMemory& memory,
                           const crypto::SharingPublicKeys& keys) {
  auto published = publish_identity_keys(session, memory, keys);
  if (published) return {};
  CliError cause = std::move(published).error();
  const bool unanswered = cause.kind() == CliError::Kind::Http || cause.kind() == CliError::Kind::Json;
  return std::unexpected(
      LoginStop(unanswered ? ProblemKind::perhaps_published : ProblemKind::not_published, std::move(cause)));
}

// What this machine's memory of the identity refuses is said as it is; any
// failure of it stops the step before anything went out.
LoginStep noted(Result<void> done) {
  if (done) return {};
  CliError cause = std::move(done).error();
  const bool refused = cause.kind() == CliError::Kind::Refused;
  return std::unexpected(
      LoginStop(refused ? ProblemKind::refused : ProblemKind::not_published, std::move(cause)));
}

LoginStep made_new_identity(const crypto::SharingPublicKeys& made) {
  LoginStop stop(ProblemKind::made_new, CliError::refused(std::string(k_identity_unanswered)));
  stop.problem.fingerprint = fingerprint_of(made);
  return std::unexpected(std::move(stop));
}

LoginStep published_key_mismatch() {
  return std::unexpected(LoginStop(ProblemKind::refused, CliError::refused(std::string(k_key_mismatch))));
}

// Every failure of a read-back comes after a publication was answered: what
// is published then is unknown.
template <class T>
std::expected<T, LoginStop> read_back_after_publish(Result<T> read) {
  if (!read) return std::unexpected(LoginStop(ProblemKind::perhaps_published, std::move(read).error()));
  return std::move(*read);
}

LoginStep settle_stored_identity(api::TokenSession& session, std::string_view wrapped, ByteView data_key,
                                 IdentityMemory& memory) {
  TRY_ASSIGN(const OpenedIdentity identity, open_with_keys(wrapped, data_key));
  TRY(noted(memory.saw_identity(identity.keys)));
  TRY_ASSIGN(const auto published, get_my_sharing_key(session));
  TRY(noted(learn_user_of(memory, published, identity.keys)));
  if (!published) return publish_at_login(session, memory, identity.keys);
  if (publishes_identity(*published, identity.keys)) return {};
  // Only a key this machine sent itself is replaced: it lost a race with the
  // device whose identity the key material holds. Any other is that device's.
  TRY_ASSIGN(const bool ours, memory.published_here(published_keys_of(*published)));
  if (!ours) return published_key_mismatch();
  return publish_at_login(session, memory, identity.keys);
}

// After this login's own provisioning, which another device's may have
// crossed: the identity the key material holds is the account's, and it is
// what must be published. Checked, then published and checked once more.
LoginStep confirm_provisioning(api::TokenSession& session, ByteView data_key,
                               std::optional<records::KeyMaterial>& key_material, IdentityMemory& memory,
                               const crypto::SharingPublicKeys& stored_here) {
  for (int round = 0;; ++round) {
    TRY_ASSIGN(records::KeyMaterial stored, read_back_after_publish(get_key_material(session)));
    TRY_ASSIGN(const auto published, read_back_after_publish(get_my_sharing_key(session)));
    // The service takes the identity and answers as if there were none: the
    // identity it had before, if any, was replaced all the same.
    if (!stored.wrapped_x25519_sk) return made_new_identity(stored_here);
    TRY_ASSIGN(const OpenedIdentity identity, open_with_keys(*stored.wrapped_x25519_sk, data_key));
    key_material = std::move(stored);
    TRY(noted(memory.saw_identity(identity.keys)));
    TRY(noted(learn_user_of(memory, published, identity.keys)));
    if (published && publishes_identity(*published, identity.keys)) return {};
    if (round == 1) return published_key_mismatch();
    TRY(publish_at_login(session, memory, identity.keys));
  }
}

LoginStep settle_at_login(api::TokenSession& session, ByteView data_key,
                          std::optional<records::KeyMaterial>& key_material, IdentityMemory& memory) {
  if (data_key.empty()) return std::unexpected(LoginStop(CliError::refused(std::string(k_no_account_key))));
  if (key_material && key_material->wrapped_x25519_sk)
    return settle_stored_identity(session, *key_material->wrapped_x25519_sk, data_key, memory);
  if (!key_material) return std::unexpected(LoginStop(CliError::refused(std::string(k_no_key_material))));
  TRY(noted(memory.may_make_identity()));
  TRY_ASSIGN(const auto published, get_my_sharing_key(session));
  if (published) return {};
  TRY_ASSIGN(const OpenedIdentity identity, store_new_identity(session, data_key, key_material, memory));
  TRY(publish_at_login(session, memory, identity.keys));
  return confirm_provisioning(session, data_key, key_material, memory, identity.keys);
}

}  // namespace

Result<SharingSigner> ensure_sharing_identity(api::TokenSession& session, ByteView data_key,
                                              std::optional<records::KeyMaterial>& key_material,
                                              IdentityMemory& memory) {
  if (data_key.empty()) return std::unexpected(CliError::refused(std::string(k_no_account_key)));
  if (key_material && key_material->wrapped_x25519_sk)
    return use_stored_identity(session, *key_material->wrapped_x25519_sk, data_key, memory);
  if (!key_material) return std::unexpected(CliError::refused(std::string(k_no_key_material)));
  // No identity in the key material: one this machine saw is not replaced.
  TRY(memory.may_make_identity());
  return provision_identity(session, data_key, key_material, memory);
}

Result<SharingSigner> ensure_sharing_identity(api::TokenSession& session, ByteView data_key,
                                              std::optional<records::KeyMaterial>& key_material) {
  NoIdentityMemory memory;
  return ensure_sharing_identity(session, data_key, key_material, memory);
}

std::optional<LoginKeyProblem> publish_sharing_key_at_login(api::TokenSession& session, ByteView data_key,
                                                            std::optional<records::KeyMaterial>& key_material,
                                                            IdentityMemory& memory) {
  auto settled = settle_at_login(session, data_key, key_material, memory);
  if (settled) return std::nullopt;
  return std::move(settled).error().problem;
}

}  // namespace korvella::endpoints
