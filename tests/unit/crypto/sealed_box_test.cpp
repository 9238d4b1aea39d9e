/*
 * Checks anonymous X25519 boxes in both directions against libsodium: its boxes must open here,
 * and boxes made here must open with its own function. Each box adds 48 bytes to the message, 32
 * for the one-time public key and 16 for the tag. Vectors script the one-time secret to get
 * repeatable boxes. The failure tests fix the order of the checks for opening and for sealing.
 */
#include "crypto/sealed_box.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "crypto/base64.hpp"
#include "support/crypto_printers.hpp"
#include "support/scripted_random.hpp"
#include "support/vectors.hpp"

namespace korvella::crypto {
namespace {

using testing::from_hex;
using testing::ScriptedRandom;
using testing::to_hex;

struct KeyPair {
  Bytes secret;
  Bytes public_key;
};

// Builds a repeatable pair whose secret is one byte repeated 32 times. The public key is computed
// from it, so the two halves belong together and different fill bytes stand for different people.
KeyPair key_pair(std::uint8_t fill) {
  KeyPair pair{Bytes(32, fill), {}};
  // The fixed-size span needs exactly 32 bytes behind the pointer, which the secret's construction
  // just above provides.
  const auto pub = x25519_public_key(std::span<const std::uint8_t, 32>(pair.secret.data(), 32));
  pair.public_key.assign(pub.begin(), pub.end());
  return pair;
}

TEST(SealedBox, ReproducesEveryVector) {
  const auto vectors = testing::load_vectors("crypto", "sealed_box.json");
  for (const auto& v : vectors["seal"]) {
    const Bytes recipient = from_hex(v["recipient_public"].get<std::string>());
    const Bytes message = from_hex(v["message"].get<std::string>());
    // This takes the place of the one-time secret that sealing would otherwise draw, so the box
    // can be compared as text.
    ScriptedRandom random({from_hex(v["ephemeral_secret"].get<std::string>())});
    ScopedRandomSource scope(random);
    const auto box = seal_box_base64(message, recipient);
    ASSERT_TRUE(box);
    EXPECT_EQ(*box, v["box"].get<std::string>());
    EXPECT_EQ(decode_base64(*box)->size(), 48 + message.size());
    const auto opened = open_sealed_box(from_hex(v["recipient_secret"].get<std::string>()), *box);
    ASSERT_TRUE(opened);
    EXPECT_EQ(to_hex(*opened), v["message"].get<std::string>());
  }
}

TEST(SealedBox, OpensBoxesOfLibsodiumsOwnSeal) {
  const auto vectors = testing::load_vectors("crypto", "sealed_box.json");
  for (const auto& v : vectors["libsodium_boxes"]) {
    const auto opened =
        open_sealed_box(from_hex(v["recipient_secret"].get<std::string>()), v["box"].get<std::string>());
    ASSERT_TRUE(opened);
    EXPECT_EQ(to_hex(*opened), v["message"].get<std::string>());
  }
}

TEST(SealedBox, LibsodiumOpensOurBoxes) {
  const KeyPair member = key_pair(0x42);
  const Bytes message(32, 0x99);
  const auto first = seal_box(member.public_key, message);
  const auto second = seal_box(member.public_key, message);
  ASSERT_TRUE(first && second);
  // The 32-byte message plus the 48 bytes of overhead gives 80.
  EXPECT_EQ(first->size(), 80u);
  EXPECT_NE(*first, *second) << "fresh ephemeral secret each time";
  // The libsodium function writes the message into a buffer supplied by the caller, so it must
  // already have the message's length: 80 less 48.
  Bytes opened(32);
  ASSERT_EQ(crypto_box_seal_open(opened.data(), first->data(), first->size(), member.public_key.data(),
                                 member.secret.data()),
            0);
  EXPECT_EQ(opened, message);
}

TEST(SealedBox, OpeningFailuresInOrder) {
  const KeyPair member = key_pair(0x42);
  const KeyPair stranger = key_pair(0x43);
  const std::string good = *seal_box_base64(as_bytes("rk"), member.public_key);
  struct Case {
    const char* name;
    Bytes secret;
    std::string box;
    CryptoError error;
  };
  // The order is secret size, Base64, box length, authentication. A 64-byte secret with the text
  // "!!" reports the secret. The length check asks only for the 32 bytes of the one-time key, so
  // boxes of 32 and 47 bytes get past it and are refused as authentication failures, although they
  // are too short to hold a key and a tag.
  const Case cases[] = {
      {"secret of 31 bytes", Bytes(31, 0x42), good, CryptoError::format("X25519 secret must be 32 bytes")},
      {"secret checked before the text", Bytes(64, 0), "!!",
       CryptoError::format("X25519 secret must be 32 bytes")},
      {"not base64", member.secret, "Zm9v\n", CryptoError::base64("invalid byte 0x0A, offset 4")},
      {"31 bytes", member.secret, encode_base64(Bytes(31, 1)),
       CryptoError::format("sealed box too short: need at least 32 bytes, got 31")},
      {"empty", member.secret, "",
       CryptoError::format("sealed box too short: need at least 32 bytes, got 0")},
      {"32 bytes", member.secret, encode_base64(Bytes(32, 1)), CryptoError::auth()},
      {"47 bytes", member.secret, encode_base64(Bytes(47, 1)), CryptoError::auth()},
      {"48 bytes of noise", member.secret, encode_base64(Bytes(48, 1)), CryptoError::auth()},
      {"another recipient", stranger.secret, good, CryptoError::auth()},
  };
  for (const auto& c : cases) {
    const auto opened = open_sealed_box(c.secret, c.box);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.error) << c.name;
  }
  // The change is made on the decoded bytes and then encoded again. Altering the text itself could
  // break the Base64, and the refusal would then come from the decoder.
  Bytes tampered = *decode_base64(good);
  tampered.back() ^= 1;
  EXPECT_EQ(open_sealed_box(member.secret, encode_base64(tampered)).error(), CryptoError::auth());
}

TEST(SealedBox, EmptyMessage) {
  const KeyPair member = key_pair(0x10);
  const auto box = seal_box_base64({}, member.public_key);
  ASSERT_TRUE(box);
  // With no message, only the overhead of 48 bytes remains.
  EXPECT_EQ(decode_base64(*box)->size(), 48u);
  const auto opened = open_sealed_box(member.secret, *box);
  // An empty message is a success with no bytes, so having a result is checked apart from its
  // size.
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
}

TEST(SealedBox, SealingFailures) {
  EXPECT_EQ(seal_box(Bytes(31, 0), as_bytes("m")).error(),
            CryptoError::format("recipient X25519 key must be 32 bytes"));
  // A low-order public key gives an all-zero shared secret, which libsodium refuses.
  EXPECT_EQ(seal_box(Bytes(32, 0), as_bytes("m")).error(), CryptoError::auth());
  // The script is installed after the two calls above, so their errors arise while the normal
  // source is working.
  ScriptedRandom broken({});
  broken.fail_at(0, "closed");
  ScopedRandomSource scope(broken);
  // The recipient key is valid here, which leaves the draw as the only thing that can fail.
  EXPECT_EQ(seal_box(key_pair(1).public_key, as_bytes("m")).error(),
            CryptoError::format("rng unavailable: closed"));
  EXPECT_EQ(seal_box(Bytes(3, 0), as_bytes("m")).error(),
            CryptoError::format("recipient X25519 key must be 32 bytes"))
      << "the recipient key is checked before the draw";
}

}  // namespace
}  // namespace korvella::crypto
