/*
 * Exercises the life of an organization key: drawing the pair, deriving the content key, sealing
 * the private half to an admin, sealing a resource key to the organization, and wrapping under
 * recovery entropy. Expected values come from one vector document, and scripted draws make the
 * random steps repeatable. The refusal tests also fix which check speaks first when several inputs
 * are wrong.
 */
#include "crypto/org_keys.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crypto/base64.hpp"
#include "crypto/sealed_box.hpp"
#include "crypto/wrapped_key.hpp"
#include "support/crypto_printers.hpp"
#include "support/scripted_random.hpp"
#include "support/vectors.hpp"

namespace korvella::crypto {
namespace {

using testing::from_hex;
using testing::ScriptedRandom;
using testing::to_hex;

// The static is loaded on the first call and lives until the program ends, so the returned
// reference stays valid across tests.
const nlohmann::json& vectors() {
  static const nlohmann::json v = testing::load_vectors("crypto", "org_keys.json");
  return v;
}

Bytes hex_of(const char* field) { return from_hex(vectors()[field].get<std::string>()); }

TEST(OrgKeys, KeyPairFromTheDrawnSecret) {
  // The single scripted draw is the private key itself: the test expects those bytes back
  // unchanged and the public half computed from them.
  ScriptedRandom random({hex_of("ok_priv")});
  ScopedRandomSource scope(random);
  const auto pair = generate_org_keypair();
  ASSERT_TRUE(pair);
  EXPECT_EQ(to_hex(pair->public_key), vectors()["public_key"].get<std::string>());
  EXPECT_EQ(to_hex(pair->private_key), vectors()["ok_priv"].get<std::string>());
}

TEST(OrgKeys, KeyPairDrawFailure) {
  ScriptedRandom broken({});
  // The script fails on its first draw, index 0. The generator's own text must survive behind the
  // prefix this function adds.
  broken.fail_at(0, "none left");
  ScopedRandomSource scope(broken);
  EXPECT_EQ(generate_org_keypair().error(), CryptoError::format("rng unavailable: none left"));
}

TEST(OrgKeys, ContentKeyIsKeyedBlake2bOfTheContext) {
  const auto key = derive_org_content_key(hex_of("ok_priv"));
  ASSERT_TRUE(key);
  EXPECT_EQ(to_hex(*key), vectors()["content_key"].get<std::string>());
  // Nothing random enters the derivation, so repeating it with the same private key must give the
  // same content key.
  EXPECT_EQ(*derive_org_content_key(hex_of("ok_priv")), *key);
  EXPECT_NE(*derive_org_content_key(Bytes(32, 1)), *key) << "another epoch's OK_priv gives another key";
}

TEST(OrgKeys, AdminSealReproducesAndOpensOnlyForTheAdmin) {
  // The scripted draw serves as the one-time secret of the sealed box. Without it the seal would
  // differ on every run and could not be compared with a stored string.
  ScriptedRandom random({hex_of("admin_ephemeral")});
  ScopedRandomSource scope(random);
  const auto seal = seal_org_key_to_admin(hex_of("ok_priv"), hex_of("admin_public"));
  ASSERT_TRUE(seal);
  EXPECT_EQ(*seal, vectors()["admin_seal"].get<std::string>());
  const auto recovered = recover_org_private_key(*seal, hex_of("admin_secret"));
  ASSERT_TRUE(recovered);
  EXPECT_EQ(to_hex(*recovered), vectors()["ok_priv"].get<std::string>());
  // The wrong secret has the right length, so the refusal comes from authentication and not from
  // the size check.
  EXPECT_EQ(recover_org_private_key(*seal, Bytes(32, 3)).error(), CryptoError::auth());
}

TEST(OrgKeys, ResourceKeySealedToTheOrganization) {
  ScriptedRandom random({hex_of("rk_ephemeral")});
  ScopedRandomSource scope(random);
  const auto sealed = seal_rk_to_org(hex_of("rk"), hex_of("public_key"));
  ASSERT_TRUE(sealed);
  EXPECT_EQ(*sealed, vectors()["rk_sealed_to_org"].get<std::string>());
  // The resource key was sealed to the public half, so the organization's private key opens it.
  const auto opened = open_sealed_box(hex_of("ok_priv"), *sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(to_hex(*opened), vectors()["rk"].get<std::string>());
}

TEST(OrgKeys, LengthRefusals) {
  const Bytes pub = hex_of("admin_public");
  // Each row stores a finished result: the calls run while the table is built, and the loop below
  // only compares.
  struct Case {
    const char* name;
    CryptoResult<std::string> result;
    const char* message;
  };
  // The recovery rows hold several faults at once. The first has a 16-byte key, 3 bytes of
  // entropy, a 3-byte salt and zero settings, and the key is what gets reported. The second
  // repairs only the key, and the entropy is reported before the salt or the settings.
  const Case cases[] = {
      {"admin seal", seal_org_key_to_admin(Bytes(31, 1), pub),
       "seal_org_key_to_admin: OK_priv must be 32 bytes"},
      {"rk to org", seal_rk_to_org(Bytes(33, 1), pub), "seal_rk_to_org: RK must be 32 bytes"},
      {"recovery key", wrap_org_key_under_recovery_entropy(Bytes(16, 1), Bytes(3, 1), Bytes(3, 1), 0, 0),
       "wrap_org_key_for_recovery: OK_priv must be 32 bytes"},
      {"recovery entropy", wrap_org_key_under_recovery_entropy(Bytes(32, 1), Bytes(15, 1), Bytes(3, 1), 0, 0),
       "wrap_org_key_for_recovery: recovery entropy must be 16 bytes"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_EQ(c.result.error(), CryptoError::format(c.message)) << c.name;
  }
  EXPECT_EQ(derive_org_content_key(Bytes(0, 0)).error(),
            CryptoError::format("derive_org_content_key: OK_priv must be 32 bytes"));
  // The box function takes a message of any length, so 31 bytes can be sealed correctly to the
  // admin. The size fault then shows only after the box has been opened.
  const std::string long_seal = *seal_box_base64(Bytes(31, 1), pub);
  EXPECT_EQ(recover_org_private_key(long_seal, hex_of("admin_secret")).error(),
            CryptoError::format("recovered OK_priv must be 32 bytes, got 31"));
  // Here the secret and the payload both have the wrong size. The secret is reported, since the
  // payload cannot be measured before the box is open.
  EXPECT_EQ(recover_org_private_key(long_seal, Bytes(5, 0)).error(),
            CryptoError::format("X25519 secret must be 32 bytes"));
}

TEST(OrgKeys, RecoveryKeyDerivationErrorsPassThrough) {
  EXPECT_EQ(wrap_org_key_under_recovery_entropy(Bytes(32, 1), Bytes(16, 1), Bytes(8, 1), 65536, 1).error(),
            CryptoError::kdf("salt must be 16 bytes, got 8"));
  // The settings here are the organization's own, not the service's: only the
  // Argon2id checks apply, not the floor on service-chosen settings.
  EXPECT_EQ(wrap_org_key_under_recovery_entropy(Bytes(32, 1), Bytes(16, 1), Bytes(16, 1), 8191, 1).error(),
            CryptoError::kdf("memory cost is too small"));
  // One byte more than the refused 8191 is enough, which places the boundary exactly at 8192.
  EXPECT_TRUE(wrap_org_key_under_recovery_entropy(Bytes(32, 1), Bytes(16, 1), Bytes(16, 1), 8192, 1));
}

}  // namespace
}  // namespace korvella::crypto
