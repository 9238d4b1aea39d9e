/*
 * Checks the recovery blob that wraps an organization's private key, against a stored vector and
 * for a key of the wrong length. The blob is base64 over a JSON text, so the test compares the
 * outer string, then the decoded text, then single members.
 */
#include "records/org_recovery.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crypto/base64.hpp"
#include "crypto/bip39.hpp"
#include "crypto/random.hpp"
#include "support/crypto_printers.hpp"
#include "support/scripted_random.hpp"
#include "support/vectors.hpp"

namespace korvella::records {
namespace {

using crypto::decode_base64;
using testing::from_hex;
using testing::ScriptedRandom;

TEST(OrgRecovery, BlobReproducesTheVector) {
  const auto vectors = testing::load_vectors("crypto", "org_keys.json");
  const auto& r = vectors["recovery"];
  // Fixes the nonce, without which the blob would differ on each run.
  ScriptedRandom random({from_hex(r["nonce"].get<std::string>())});
  crypto::ScopedRandomSource scope(random);
  const auto blob = wrap_org_key_for_recovery(
      from_hex(vectors["ok_priv"].get<std::string>()), from_hex(r["entropy"].get<std::string>()),
      from_hex(r["salt"].get<std::string>()), r["mem_limit"], r["ops_limit"]);
  ASSERT_TRUE(blob) << blob.error().debug();
  EXPECT_EQ(*blob, r["blob"].get<std::string>());
  const auto json_text = decode_base64(*blob);
  ASSERT_TRUE(json_text);
  EXPECT_EQ(std::string(json_text->begin(), json_text->end()), r["json"].get<std::string>());
  // ordered_json keeps members in document order; the plain json type sorts its keys, and begin()
  // would then not show which was written first.
  const auto parsed = nlohmann::ordered_json::parse(json_text->begin(), json_text->end());
  EXPECT_EQ(parsed.begin().key(), "v");
  EXPECT_EQ(parsed["v"], 1);
  EXPECT_EQ(decode_base64(parsed["wrap"].get<std::string>())->size(), 72u);
  // The phrase comes from the same entropy that wrapped the key.
  const auto phrase = crypto::bip39_english_mnemonic(from_hex(r["entropy"].get<std::string>()));
  ASSERT_TRUE(phrase);
  EXPECT_EQ(phrase->view(), r["phrase"].get<std::string>());
}

TEST(OrgRecovery, KeyFaultsComeFromTheWrap) {
  EXPECT_EQ(wrap_org_key_for_recovery(Bytes(16, 1), Bytes(16, 1), Bytes(16, 1), 8192, 1).error(),
            CryptoError::format("wrap_org_key_for_recovery: OK_priv must be 32 bytes"));
}

}  // namespace
}  // namespace korvella::records
