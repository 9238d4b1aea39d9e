#include "crypto/grant.hpp"

#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "crypto/sealed_box.hpp"
#include "support/crypto_printers.hpp"
#include "support/scripted_random.hpp"
#include "support/vectors.hpp"

namespace korvella::crypto {
namespace {

using testing::from_hex;
using testing::ScriptedRandom;
using testing::to_hex;

std::string opened_text(const CryptoResult<SecretBytes>& opened) {
  return opened ? std::string(opened->begin(), opened->end()) : "<" + opened.error().display() + ">";
}

TEST(Grant, ReproducesSignaturesAndSealedGrants) {
  const auto vectors = testing::load_vectors("crypto", "grant.json");
  for (const auto& v : vectors["grants"]) {
    SCOPED_TRACE(v["grant_text"].get<std::string>());
    const std::string resource = v["resource_id"], member = v["member_id"], role = v["role"];
    const auto epoch = v["key_epoch"].get<std::uint32_t>();
    EXPECT_EQ(grant_text(resource, member, role, epoch), v["grant_text"].get<std::string>());
    for (const char* form : {"owner_seed", "owner_secret_libsodium", "owner_secret_mismatched"}) {
      const auto sig = sign_grant(from_hex(v[form].get<std::string>()), resource, member, role, epoch);
      ASSERT_TRUE(sig);
      EXPECT_EQ(encode_base64(*sig), v["signature"].get<std::string>()) << form;
    }

    ScriptedRandom random({from_hex(v["ephemeral_rk"].get<std::string>()),
                           from_hex(v["ephemeral_role"].get<std::string>())});
    ScopedRandomSource scope(random);
    const auto grant = seal_grant_for_member(from_hex(v["rk"].get<std::string>()), role, resource, member, epoch,
                                             from_hex(v["member_public"].get<std::string>()),
                                             from_hex(v["owner_secret_libsodium"].get<std::string>()));
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->sealed_rk, v["sealed_rk"].get<std::string>());
    EXPECT_EQ(grant->sealed_role, v["sealed_role"].get<std::string>());
    EXPECT_TRUE(random.exhausted());
    const Bytes member_secret = from_hex(v["member_secret"].get<std::string>());
    EXPECT_EQ(opened_text(open_sealed_box(member_secret, grant->sealed_role)), v["role_payload"].get<std::string>());
  }
}

TEST(Grant, KeyEpochIsWrittenAsADecimalNumber) {
  EXPECT_EQ(grant_text("r", "m", "editor", 7), "grant-v1:r:m:editor:7");
  const Bytes member_secret(32, 0x31);
  const auto member_public = x25519_public_key(std::span<const std::uint8_t, 32>(member_secret.data(), 32));
  const auto grant = seal_grant_for_member(Bytes(32, 1), "editor", "r", "m", 7, member_public, Bytes(32, 2));
  ASSERT_TRUE(grant);
  const std::string payload = opened_text(open_sealed_box(member_secret, grant->sealed_role));
  EXPECT_NE(payload.find(R"("keyEpoch":7,)"), std::string::npos) << payload;
  EXPECT_EQ(payload.rfind(R"({"resourceId":"r","memberId":"m","role":"editor","keyEpoch":7,"sig":")", 0), 0u);
}

TEST(Grant, SealingFailuresInOrder) {
  const Bytes member_public = [] {
    const Bytes secret(32, 0x31);
    const auto pub = x25519_public_key(std::span<const std::uint8_t, 32>(secret.data(), 32));
    return Bytes(pub.begin(), pub.end());
  }();
  EXPECT_EQ(seal_grant_for_member(Bytes(32, 1), "r", "id", "m", 0, Bytes(5, 0), Bytes(3, 0)).error(),
            CryptoError::format("recipient X25519 key must be 32 bytes"))
      << "the resource key is sealed before the owner key is looked at";
  EXPECT_EQ(seal_grant_for_member(Bytes(32, 1), "r", "id", "m", 0, member_public, Bytes(48, 0)).error(),
            CryptoError::format("owner Ed25519 secret must be 32 (seed) or 64 (libsodium) bytes, got 48"));
  EXPECT_EQ(seal_grant_for_member(Bytes(32, 1), "bad\xFF", "id", "m", 0, member_public, Bytes(32, 0)).error(),
            CryptoError::format("role payload serialize: the value of `role` is not valid UTF-8"));
  ScriptedRandom broken({Bytes(32, 9)});
  broken.fail_at(1, "gone");
  ScopedRandomSource scope(broken);
  EXPECT_EQ(seal_grant_for_member(Bytes(32, 1), "r", "id", "m", 0, member_public, Bytes(32, 0)).error(),
            CryptoError::format("rng unavailable: gone"));
}

TEST(Grant, ReproducesLabelPayloads) {
  const auto vectors = testing::load_vectors("crypto", "grant.json");
  for (const auto& v : vectors["labels"]) {
    ScriptedRandom random({from_hex(v["ephemeral_secret"].get<std::string>())});
    ScopedRandomSource scope(random);
    const auto sealed = seal_label_payload(v["label"].get<std::string>(),
                                           from_hex(v["recipient_public"].get<std::string>()));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(*sealed, v["sealed_label"].get<std::string>());
    EXPECT_EQ(opened_text(open_sealed_box(from_hex(v["recipient_secret"].get<std::string>()), *sealed)),
              v["payload"].get<std::string>());
  }
  EXPECT_EQ(seal_label_payload("\xC0\x80", Bytes(32, 1)).error(),
            CryptoError::format("label payload serialize: the value of `label` is not valid UTF-8"));
}

}  // namespace
}  // namespace korvella::crypto
