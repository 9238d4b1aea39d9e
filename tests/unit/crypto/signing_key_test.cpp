/*
 * Checks that an Ed25519 signing key can be built from a 32-byte seed or a 64-byte secret, that
 * its signatures verify under the matching public key, and that other secret lengths and altered
 * inputs are refused.
 */
#include "crypto/signing_key.hpp"

#include <gtest/gtest.h>

#include "support/crypto_printers.hpp"
#include "support/vectors.hpp"

namespace korvella::crypto {
namespace {

using testing::from_hex;

TEST(SigningKey, SeedAndLibsodiumFormSignAlike) {
  const auto vectors = testing::load_vectors("crypto", "grant.json");
  for (const auto& v : vectors["grants"]) {
    const std::string text = v["grant_text"];
    const Bytes owner_public = from_hex(v["owner_public"].get<std::string>());
    // Each form must yield the same owner public key, and what it signs must verify under the key
    // from the vector, not just under its own.
    for (const char* form : {"owner_seed", "owner_secret_libsodium", "owner_secret_mismatched"}) {
      SCOPED_TRACE(form);
      const auto key = ed25519_signing_key(from_hex(v[form].get<std::string>()));
      ASSERT_TRUE(key);
      EXPECT_EQ(Bytes(key->public_key().begin(), key->public_key().end()), owner_public);
      const Signature sig = key->sign(as_bytes(text));
      EXPECT_TRUE(ed25519_verify(owner_public, sig, as_bytes(text)));
    }
  }
}

TEST(SigningKey, RefusesOtherLengths) {
  // Takes the lengths on both sides of 32 and 64, where an off-by-one check would slip, plus empty
  // and 96.
  for (const std::size_t size : {0u, 31u, 33u, 63u, 65u, 96u}) {
    EXPECT_EQ(ed25519_signing_key(Bytes(size, 1)).error(),
              CryptoError::format("owner Ed25519 secret must be 32 (seed) or 64 (libsodium) bytes, got " +
                                  std::to_string(size)));
  }
}

TEST(SigningKey, VerifyRefusesWhatDoesNotHold) {
  const auto key = ed25519_signing_key(Bytes(32, 7));
  ASSERT_TRUE(key);
  const Bytes pub(key->public_key().begin(), key->public_key().end());
  const Signature sig = key->sign(as_bytes("m"));
  EXPECT_TRUE(ed25519_verify(pub, sig, as_bytes("m")));
  EXPECT_FALSE(ed25519_verify(pub, sig, as_bytes("n")));
  EXPECT_FALSE(ed25519_verify(Bytes(31, 1), sig, as_bytes("m")));
  // A signature one byte short, 63 instead of 64, must give false and not be read past its end.
  EXPECT_FALSE(ed25519_verify(pub, Bytes(sig.begin(), sig.end() - 1), as_bytes("m")));
  Bytes not_a_point(32, 0xFF);  // y out of range
  EXPECT_FALSE(ed25519_verify(not_a_point, sig, as_bytes("m")));
}

}  // namespace
}  // namespace korvella::crypto
