/*
 * Checks grants: the text built from resource, member, role and epoch, the owner's signature over
 * it, and the check that accepts or rejects that signature. The first test compares with stored
 * vectors, the second signs once and then varies the inputs to the check.
 */
#include "crypto/grant.hpp"

#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "crypto/signing_key.hpp"
#include "support/crypto_printers.hpp"
#include "support/vectors.hpp"

namespace korvella::crypto {
namespace {

using testing::from_hex;

TEST(Grant, ReproducesTheSignatures) {
  const auto vectors = testing::load_vectors("crypto", "grant.json");
  for (const auto& v : vectors["grants"]) {
    SCOPED_TRACE(v["grant_text"].get<std::string>());
    const std::string resource = v["resource_id"], member = v["member_id"], role = v["role"];
    const auto epoch = v["key_epoch"].get<std::uint32_t>();
    EXPECT_EQ(grant_text(resource, member, role, epoch), v["grant_text"].get<std::string>());
    // Every stored form of the owner's secret must lead to the same signature. Ed25519 signing is
    // deterministic, which is why comparing whole signatures works.
    for (const char* form : {"owner_seed", "owner_secret_libsodium", "owner_secret_mismatched"}) {
      const auto sig = sign_grant(from_hex(v[form].get<std::string>()), resource, member, role, epoch);
      ASSERT_TRUE(sig);
      EXPECT_EQ(encode_base64(*sig), v["signature"].get<std::string>()) << form;
    }
  }
  EXPECT_EQ(grant_text("r", "m", "editor", 7), "grant-v1:r:m:editor:7");
}

TEST(Grant, SignatureHoldsOnlyForTheOwnersKeyOverTheSameText) {
  const auto owner = ed25519_signing_key(Bytes(32, 0x0D));
  const auto other = ed25519_signing_key(Bytes(32, 0x0E));
  ASSERT_TRUE(owner && other);
  const Bytes owner_public(owner->public_key().begin(), owner->public_key().end());
  const Bytes other_public(other->public_key().begin(), other->public_key().end());
  // Signs with the same 32-byte seed from which the owner key above was derived, so the two belong
  // together.
  const std::string sig = encode_base64(*sign_grant(Bytes(32, 0x0D), "r", "m", "editor", 7));
  // Each false row departs from the first in one input, so a wrong result points at that input.
  // Replacing the first symbol by "!" keeps the length and breaks only the alphabet. Malformed
  // keys and signatures give false, not an error.
  const struct {
    const char* name;
    std::optional<Bytes> owner;
    std::string sig;
    const char* role;
    std::uint32_t epoch;
    bool holds;
  } cases[] = {
      {"the owner's signature", owner_public, sig, "editor", 7, true},
      {"no owner key", std::nullopt, sig, "editor", 7, false},
      {"another owner", other_public, sig, "editor", 7, false},
      {"owner key of 31 bytes", Bytes(31, 1), sig, "editor", 7, false},
      {"role changed", owner_public, sig, "admin", 7, false},
      {"epoch changed", owner_public, sig, "editor", 8, false},
      {"signature not base64", owner_public, "!" + sig.substr(1), "editor", 7, false},
      {"signature of 63 bytes", owner_public, encode_base64(Bytes(63, 1)), "editor", 7, false},
  };
  for (const auto& c : cases) {
    // The view borrows the bytes held by the row, which outlives the call.
    const auto key = c.owner ? std::optional<ByteView>(*c.owner) : std::nullopt;
    EXPECT_EQ(grant_signature_holds(key, c.sig, "r", "m", c.role, c.epoch), c.holds) << c.name;
  }
}

}  // namespace
}  // namespace korvella::crypto
