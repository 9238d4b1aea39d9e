/*
 * Exercises the making, wrapping, unwrapping and re-deriving of a sharing identity: an X25519 and
 * an Ed25519 key pair whose secrets are wrapped under a 32-byte DEK. Generation returns both
 * public keys and the wrapped secrets; unwrapping gives the secrets back, and deriving from them
 * must give the same public keys. Where exact output or a random failure is wanted, a scripted
 * random source replaces the normal one for the length of a scope.
 */
#include "crypto/sharing_identity.hpp"

#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "crypto/wrapped_key.hpp"
#include "support/crypto_printers.hpp"
#include "support/scripted_random.hpp"
#include "support/vectors.hpp"

namespace korvella::crypto {
namespace {

using testing::from_hex;
using testing::ScriptedRandom;
using testing::to_hex;

TEST(SharingIdentity, ReproducesTheVector) {
  const auto v = testing::load_vectors("crypto", "sharing_identity.json");
  const Bytes dek = from_hex(v["dek"].get<std::string>());
  // The script follows the order in which generation draws: X25519 secret, Ed25519 seed, then the
  // nonce of the wrap. Drawing in another order would put the wrong bytes in each role and break
  // the match with the vector.
  ScriptedRandom random({from_hex(v["x25519_secret"].get<std::string>()),
                         from_hex(v["ed25519_seed"].get<std::string>()),
                         from_hex(v["nonce"].get<std::string>())});
  ScopedRandomSource scope(random);
  const auto identity = generate_sharing_identity(dek);
  ASSERT_TRUE(identity);
  // Shows that generation used up all three scripted draws, so none of its secrets came from
  // elsewhere.
  EXPECT_TRUE(random.exhausted());
  EXPECT_EQ(identity->x25519_public_key, v["x25519_public_key"].get<std::string>());
  EXPECT_EQ(identity->ed25519_public_key, v["ed25519_public_key"].get<std::string>());
  EXPECT_EQ(identity->wrapped_identity, v["wrapped_identity"].get<std::string>());
  // The wrap holds a 24-byte nonce, 96 bytes of secrets (32 + 64) and a 16-byte tag: 136 bytes,
  // which base64 turns into 46 groups of 4, or 184 characters.
  EXPECT_EQ(identity->wrapped_identity.size(), 184u);

  const auto secrets = unwrap_identity_blob(v["wrapped_identity"].get<std::string>(), dek);
  ASSERT_TRUE(secrets);
  EXPECT_EQ(to_hex(secrets->x25519_secret), v["x25519_secret"].get<std::string>());
  EXPECT_EQ(to_hex(secrets->ed25519_secret), v["ed25519_secret"].get<std::string>());
}

TEST(SharingIdentity, UnwrappedSecretsGiveThePublishedKeys) {
  const Bytes dek(32, 0xD0);
  const auto identity = generate_sharing_identity(dek);
  ASSERT_TRUE(identity);
  const auto secrets = unwrap_identity_blob(identity->wrapped_identity, dek);
  ASSERT_TRUE(secrets);
  const auto keys = sharing_public_keys(secrets->x25519_secret, secrets->ed25519_secret);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->x25519_public_key, identity->x25519_public_key);
  EXPECT_EQ(keys->ed25519_public_key, identity->ed25519_public_key);
  // The seed alone gives the same signing key as the 64-byte form.
  const SecretBytes seed(secrets->ed25519_secret.begin(), secrets->ed25519_secret.begin() + 32);
  EXPECT_EQ(sharing_public_keys(secrets->x25519_secret, seed)->ed25519_public_key,
            identity->ed25519_public_key);
  // A second identity under the same DEK must differ, since its secrets and nonce are drawn
  // afresh.
  EXPECT_NE(generate_sharing_identity(dek)->wrapped_identity, identity->wrapped_identity);
}

TEST(SharingIdentity, StoredPublicHalfPlaysNoPart) {
  const auto v = testing::load_vectors("crypto", "sharing_identity.json");
  Bytes ed_secret = from_hex(v["ed25519_secret"].get<std::string>());
  // Overwrites bytes 32 to 63, the public half of the 64-byte form. The right public key must
  // still come out, so it is derived from the seed and not copied from the input.
  std::fill(ed_secret.begin() + 32, ed_secret.end(), 0x77);
  const auto keys = sharing_public_keys(from_hex(v["x25519_secret"].get<std::string>()), ed_secret);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->ed25519_public_key, v["ed25519_public_key"].get<std::string>());
}

TEST(SharingIdentity, UnwrapFailuresInOrder) {
  const Bytes dek(32, 0xD0);
  const std::string good = generate_sharing_identity(dek)->wrapped_identity;
  struct Case {
    const char* name;
    std::string text;
    Bytes dek;
    CryptoError error;
  };
  // The rows follow the order of the checks. The 24-byte row also carries a 3-byte DEK yet reports
  // the short text, so that check comes before the key's. The last row opens correctly and fails
  // afterwards, on its plaintext of 64 bytes instead of 96.
  const Case cases[] = {
      {"not base64", "@@@@", dek, CryptoError::base64("invalid byte 0x40, offset 0")},
      {"24 bytes", encode_base64(Bytes(24, 0)), Bytes(3, 0),
       CryptoError::format("wrapped key too short: need more than 24 bytes, got 24")},
      {"DEK of the wrong size", good, Bytes(31, 0xD0), CryptoError::format("key must be 32 bytes")},
      {"another DEK", good, Bytes(32, 0xD1), CryptoError::auth()},
      {"64-byte plaintext", *wrap_key(Bytes(64, 1), dek), dek,
       CryptoError::format("identity blob must be 96 bytes, got 64")},
  };
  for (const auto& c : cases) {
    const auto secrets = unwrap_identity_blob(c.text, c.dek);
    ASSERT_FALSE(secrets) << c.name;
    EXPECT_EQ(secrets.error(), c.error) << c.name;
  }
}

TEST(SharingIdentity, GenerationFailures) {
  EXPECT_EQ(generate_sharing_identity(Bytes(16, 0)).error(), CryptoError::format("key must be 32 bytes"));
  // Draws 0 and 1 make the two key secrets, and a failure in either is reported as "rng
  // unavailable".
  for (const std::size_t failing : {0u, 1u}) {
    ScriptedRandom broken({Bytes(32, 1)});
    broken.fail_at(failing, "dry");
    ScopedRandomSource scope(broken);
    EXPECT_EQ(generate_sharing_identity(Bytes(32, 0)).error(), CryptoError::format("rng unavailable: dry"))
        << failing;
  }
  // Two good draws let both secrets through, so the failure falls on draw 2 and carries the wrap's
  // own message, "rng failure".
  ScriptedRandom broken({Bytes(32, 1), Bytes(32, 2)});
  broken.fail_at(2, "dry");
  ScopedRandomSource scope(broken);
  EXPECT_EQ(generate_sharing_identity(Bytes(32, 0)).error(), CryptoError::format("rng failure: dry"))
      << "the wrap's nonce";
}

TEST(SharingIdentity, PublicKeyRefusals) {
  EXPECT_EQ(sharing_public_keys(Bytes(31, 1), Bytes(32, 1)).error(),
            CryptoError::format("X25519 secret must be 32 bytes"));
  EXPECT_EQ(sharing_public_keys(Bytes(32, 1), Bytes(96, 1)).error(),
            CryptoError::format("owner Ed25519 secret must be 32 (seed) or 64 (libsodium) bytes, got 96"));
}

}  // namespace
}  // namespace korvella::crypto
