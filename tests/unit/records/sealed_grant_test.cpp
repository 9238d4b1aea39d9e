/*
 * Covers sealing a resource key and a signed role to one member, sealing a label, and opening such
 * a grant again. Sealing is compared byte for byte with stored vectors, which works just because a
 * scripted random source supplies the ephemeral keys. Opening checks the returned key, role and
 * epoch, and separates two outcomes: a bad signature merely leaves a flag unset, while a broken
 * box or payload is an error. Two tests feed inputs with several faults at once to pin which check
 * runs first.
 */
#include "records/sealed_grant.hpp"

#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "crypto/random.hpp"
#include "crypto/sealed_box.hpp"
#include "crypto/signing_key.hpp"
#include "support/crypto_printers.hpp"
#include "support/scripted_random.hpp"
#include "support/vectors.hpp"

namespace korvella::records {
namespace {

using testing::from_hex;
using testing::ScriptedRandom;
using testing::to_hex;

// An error becomes readable text in angle brackets, so a failed opening shows its cause in the
// comparison instead of stopping the test.
std::string opened_text(const CryptoResult<SecretBytes>& opened) {
  return opened ? std::string(opened->begin(), opened->end()) : "<" + opened.error().display() + ">";
}

TEST(SealedGrant, ReproducesTheVectors) {
  const auto vectors = testing::load_vectors("crypto", "grant.json");
  for (const auto& v : vectors["grants"]) {
    SCOPED_TRACE(v["grant_text"].get<std::string>());
    const std::string resource = v["resource_id"], member = v["member_id"], role = v["role"];
    const auto epoch = v["key_epoch"].get<std::uint32_t>();
    // The order matters: the first ephemeral secret goes to the resource key box and the second to
    // the role box. Swapped, both sealed texts would differ from the vectors.
    ScriptedRandom random(
        {from_hex(v["ephemeral_rk"].get<std::string>()), from_hex(v["ephemeral_role"].get<std::string>())});
    // The scripted source is in force while this object lives, so it must be declared before the
    // sealing call and is renewed for each vector.
    crypto::ScopedRandomSource scope(random);
    const auto grant = seal_grant_for_member(from_hex(v["rk"].get<std::string>()), role, resource, member,
                                             epoch, from_hex(v["member_public"].get<std::string>()),
                                             from_hex(v["owner_secret_libsodium"].get<std::string>()));
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->sealed_rk, v["sealed_rk"].get<std::string>());
    EXPECT_EQ(grant->sealed_role, v["sealed_role"].get<std::string>());
    // Shows that both scripted values were drawn, so no ephemeral key came from elsewhere.
    EXPECT_TRUE(random.exhausted());
    const Bytes member_secret = from_hex(v["member_secret"].get<std::string>());
    // Opening the role box compares the signed JSON itself, which tells a wrong payload from a
    // wrong encryption when the sealed text differs.
    EXPECT_EQ(opened_text(crypto::open_sealed_box(member_secret, grant->sealed_role)),
              v["role_payload"].get<std::string>());
  }
}

TEST(SealedGrant, KeyEpochIsWrittenAsADecimalNumber) {
  const Bytes member_secret(32, 0x31);
  const auto member_public =
      crypto::x25519_public_key(std::span<const std::uint8_t, 32>(member_secret.data(), 32));
  const auto grant = seal_grant_for_member(Bytes(32, 1), "editor", "r", "m", 7, member_public, Bytes(32, 2));
  ASSERT_TRUE(grant);
  const std::string payload = opened_text(crypto::open_sealed_box(member_secret, grant->sealed_role));
  EXPECT_NE(payload.find(R"("keyEpoch":7,)"), std::string::npos) << payload;
  // rfind with start 0 can match at the beginning alone, so this is a prefix test. It stops right
  // where the signature value starts, leaving that value unpinned.
  EXPECT_EQ(payload.rfind(R"({"resourceId":"r","memberId":"m","role":"editor","keyEpoch":7,"sig":")", 0), 0u);
}

TEST(SealedGrant, SealingFailuresInOrder) {
  const Bytes member_public = [] {
    const Bytes secret(32, 0x31);
    const auto pub = crypto::x25519_public_key(std::span<const std::uint8_t, 32>(secret.data(), 32));
    return Bytes(pub.begin(), pub.end());
  }();
  // Both keys have a wrong length here, 5 and 3 bytes, so the message reveals which is examined
  // first.
  EXPECT_EQ(seal_grant_for_member(Bytes(32, 1), "r", "id", "m", 0, Bytes(5, 0), Bytes(3, 0)).error(),
            CryptoError::format("recipient X25519 key must be 32 bytes"))
      << "the resource key is sealed before the owner key is looked at";
  // 48 lies between the two accepted lengths, 32 for a seed and 64 for a seed with its public key,
  // so neither form may be assumed.
  EXPECT_EQ(seal_grant_for_member(Bytes(32, 1), "r", "id", "m", 0, member_public, Bytes(48, 0)).error(),
            CryptoError::format("owner Ed25519 secret must be 32 (seed) or 64 (libsodium) bytes, got 48"));
  // The byte 0xFF cannot occur in UTF-8, and the error names the field that holds it.
  EXPECT_EQ(seal_grant_for_member(Bytes(32, 1), "bad\xFF", "id", "m", 0, member_public, Bytes(32, 0)).error(),
            CryptoError::format("role payload serialize: the value of `role` is not valid UTF-8"));
  // Installed after the other cases so that their seals do not draw from this script. A failing
  // source must surface as an error, never as a box sealed with a weak ephemeral key.
  ScriptedRandom broken({Bytes(32, 9)});
  broken.fail_at(1, "gone");
  crypto::ScopedRandomSource scope(broken);
  EXPECT_EQ(seal_grant_for_member(Bytes(32, 1), "r", "id", "m", 0, member_public, Bytes(32, 0)).error(),
            CryptoError::format("rng unavailable: gone"));
}

TEST(SealedGrant, ReproducesLabelPayloads) {
  const auto vectors = testing::load_vectors("crypto", "grant.json");
  for (const auto& v : vectors["labels"]) {
    // A label is a single box, so one ephemeral secret is enough.
    ScriptedRandom random({from_hex(v["ephemeral_secret"].get<std::string>())});
    crypto::ScopedRandomSource scope(random);
    const auto sealed =
        seal_label_payload(v["label"].get<std::string>(), from_hex(v["recipient_public"].get<std::string>()));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(*sealed, v["sealed_label"].get<std::string>());
    EXPECT_EQ(
        opened_text(crypto::open_sealed_box(from_hex(v["recipient_secret"].get<std::string>()), *sealed)),
        v["payload"].get<std::string>());
  }
  // C0 80 is an overlong encoding of the zero character, which strict UTF-8 forbids even though
  // its bytes look like a valid pair.
  EXPECT_EQ(seal_label_payload("\xC0\x80", Bytes(32, 1)).error(),
            CryptoError::format("label payload serialize: the value of `label` is not valid UTF-8"));
}

// Holds its own copies, so it stays usable after the loaded vector document is gone.
struct GrantFixture {
  nlohmann::json v;
  Bytes member_secret;
  Bytes owner_public;
};

GrantFixture first_grant() {
  const auto vectors = testing::load_vectors("crypto", "grant.json");
  const auto& v = vectors["grants"][0];
  return {v, from_hex(v["member_secret"].get<std::string>()), from_hex(v["owner_public"].get<std::string>())};
}

TEST(OpenGrant, OpensTheVectorAndVerifiesTheOwner) {
  const auto f = first_grant();
  const std::string rk = f.v["sealed_rk"], role = f.v["sealed_role"];
  // The owner key is passed as a view, so the fixture must outlive the call.
  const auto verified = open_sealed_grant(rk, role, f.member_secret, ByteView(f.owner_public));
  ASSERT_TRUE(verified);
  EXPECT_EQ(to_hex(verified->rk), f.v["rk"].get<std::string>());
  EXPECT_EQ(verified->role, f.v["role"].get<std::string>());
  EXPECT_EQ(verified->key_epoch, f.v["key_epoch"].get<std::uint32_t>());
  EXPECT_TRUE(verified->signature_verified);

  // Without an owner key there is nothing to check against: the grant still opens with the same
  // key, but the flag stays false.
  const auto unverified = open_sealed_grant(rk, role, f.member_secret, std::nullopt);
  ASSERT_TRUE(unverified);
  EXPECT_FALSE(unverified->signature_verified);
  EXPECT_EQ(unverified->rk, verified->rk);
}

// The signature only sets the flag: every way it can fail still yields the key.
TEST(OpenGrant, UnverifiedSignaturesAreNotErrors) {
  const auto f = first_grant();
  const std::string rk = f.v["sealed_rk"];
  const Bytes member_public = from_hex(f.v["member_public"].get<std::string>());
  // Sealing needs just the member's public key, so anyone can produce a box the member opens. That
  // is why an altered role decrypts normally and only the owner's signature can expose it.
  const auto role_sealed = [&](const std::string& payload) {
    return *crypto::seal_box_base64(as_bytes(payload), member_public);
  };
  const std::string good_payload = f.v["role_payload"];
  std::string promoted = good_payload;
  // "admin!" has the six letters of "editor", so the payload keeps its length and stays valid
  // JSON. The vector's role must contain "editor", since replace throws when find returns npos.
  promoted.replace(promoted.find("editor"), 6, "admin!");
  const std::string sig = f.v["signature"];
  std::string short_sig_payload = good_payload;
  // 63 bytes is one short of an Ed25519 signature, wrapped in valid base64 so that the length is
  // what fails.
  short_sig_payload.replace(short_sig_payload.find(sig), sig.size(), crypto::encode_base64(Bytes(63, 1)));
  // A well-formed key from a different seed, so the check fails on the signature and not on the
  // key. The lambda is called first and the star then unwraps its optional.
  const Bytes other_owner = *[] {
    const auto key = crypto::ed25519_signing_key(Bytes(32, 0x0E));
    return std::optional<Bytes>(Bytes(key->public_key().begin(), key->public_key().end()));
  }();
  struct Case {
    const char* name;
    std::string sealed_role;
    std::optional<Bytes> owner;
  };
  const Case cases[] = {
      {"role changed and re-sealed without the owner's key", role_sealed(promoted), f.owner_public},
      {"signature of 63 bytes", role_sealed(short_sig_payload), f.owner_public},
      {"another owner's key", f.v["sealed_role"], other_owner},
      {"owner key of 31 bytes", f.v["sealed_role"], Bytes(31, 1)},
      {"owner key that is no point", f.v["sealed_role"], Bytes(32, 0xFF)},
  };
  for (const auto& c : cases) {
    // An owner is set in each case, so a false flag here means the check failed, not that it was
    // skipped. The views point into the cases array, which outlives the call.
    const auto opened = open_sealed_grant(rk, c.sealed_role, f.member_secret,
                                          c.owner ? std::optional<ByteView>(*c.owner) : std::nullopt);
    ASSERT_TRUE(opened) << c.name;
    EXPECT_FALSE(opened->signature_verified) << c.name;
    EXPECT_EQ(to_hex(opened->rk), f.v["rk"].get<std::string>()) << c.name;
  }
}

TEST(OpenGrant, FailuresInOrder) {
  const auto f = first_grant();
  const std::string rk = f.v["sealed_rk"], role = f.v["sealed_role"];
  const Bytes member_public = from_hex(f.v["member_public"].get<std::string>());
  // Properly sealed but one byte short, so it decrypts and is caught by the length check on the
  // recovered key.
  const std::string rk_31 = *crypto::seal_box_base64(Bytes(31, 1), member_public);
  const std::string not_json = *crypto::seal_box_base64(as_bytes("{\"resourceId\":1}"), member_public);
  struct Case {
    const char* name;
    Bytes secret;
    std::string sealed_rk;
    std::string sealed_role;
    CryptoError error;
  };
  // Cases follow the order of the checks: secret length, then the key box (base64, length,
  // decryption, recovered size), then the role box (base64, decryption, JSON). A "!" in a later
  // input is invalid base64 too, so it would give another error if it were looked at early. Sixty
  // bytes pass the minimum length and fail at decryption. In `{"resourceId":1}` the number stands
  // at column 15.
  const Case cases[] = {
      {"secret of 64 bytes", Bytes(64, 1), "!", "!", CryptoError::format("X25519 secret must be 32 bytes")},
      {"rk not base64", f.member_secret, "!", role, CryptoError::base64("invalid byte 0x21, offset 0")},
      {"rk box too short", f.member_secret, crypto::encode_base64(Bytes(31, 0)), "!",
       CryptoError::format("sealed box too short: need at least 32 bytes, got 31")},
      {"rk for someone else", Bytes(32, 1), rk, role, CryptoError::auth()},
      {"rk of 31 bytes, before the role is opened", f.member_secret, rk_31, "!",
       CryptoError::format("recovered RK must be 32 bytes, got 31")},
      {"role not base64", f.member_secret, rk, "Zg",
       CryptoError::base64("invalid length 2 (padding missing or text cut short)")},
      {"role tampered", f.member_secret, rk, crypto::encode_base64(Bytes(60, 2)), CryptoError::auth()},
      {"role not a payload", f.member_secret, rk, not_json,
       CryptoError::format(
           "grant role payload: invalid type: integer `1`, expected a string at line 1 column 15")},
  };
  for (const auto& c : cases) {
    const auto opened = open_sealed_grant(c.sealed_rk, c.sealed_role, c.secret, ByteView(f.owner_public));
    // An error can be read just from a failed result, hence the assertion before the comparison.
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace korvella::records
