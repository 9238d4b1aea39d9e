/*
 * Exercises the sealed blob format, whose layout is a 3-byte header, a 24-byte nonce, then the
 * ciphertext with its 16-byte tag. Blobs are sealed under a key and a binding string, and opening
 * needs the same two again. Vectors with scripted nonces fix the exact bytes. The failure tables
 * alter one good blob at a time to show which bytes are authenticated and in what order the checks
 * run, and a keyring test selects the key by the epoch in the header.
 */
#include "crypto/sealed_blob.hpp"

#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "support/crypto_printers.hpp"
#include "support/scripted_random.hpp"
#include "support/vectors.hpp"

namespace korvella::crypto {
namespace {

using testing::from_hex;
using testing::ScriptedRandom;

// Both keys have the required 32 bytes, so using the wrong one gets past the size check and fails
// on the tag.
const Bytes k_key(32, 0x11);
const Bytes k_other_key(32, 0x22);

TEST(SealedBlob, ReproducesEveryVector) {
  const auto vectors = testing::load_vectors("crypto", "sealed_blob.json");
  for (const auto& v : vectors["seal"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    const Bytes key = from_hex(v["key"].get<std::string>());
    const Bytes plaintext = from_hex(v["plaintext"].get<std::string>());
    const std::string binding = v["binding"];
    const auto epoch = v["epoch"].get<std::uint8_t>();
    ScriptedRandom random({from_hex(v["nonce"].get<std::string>())});
    ScopedRandomSource scope(random);
    // Only the scheme 3 function takes an epoch, so the vector's epoch is ignored in the scheme 2
    // branch.
    const auto sealed = v["scheme"] == 2 ? seal_blob_v2(plaintext, key, binding)
                                         : seal_blob_v3(plaintext, key, binding, epoch);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(encode_base64(*sealed), v["blob"].get<std::string>());
    // The script holds only the nonce, so an exhausted script shows that sealing really took it
    // from there.
    EXPECT_TRUE(random.exhausted());

    const auto blob = decode_base64(v["blob"].get<std::string>());
    ASSERT_TRUE(blob);
    // Opening gets no scheme or epoch: it has to read what it needs from the blob's own header.
    const auto opened = open_sealed_blob(*blob, key, binding);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(std::equal(opened->begin(), opened->end(), plaintext.begin(), plaintext.end()));
  }
}

TEST(SealedBlob, LayoutOfAFiveByteScheme2Blob) {
  const auto first = seal_blob_v2(as_bytes("hello"), k_key, "task:a");
  const auto second = seal_blob_v2(as_bytes("hello"), k_key, "task:a");
  ASSERT_TRUE(first && second);
  // The size is 3 header bytes, 24 of nonce, 5 of text and 16 of tag, which makes 48.
  ASSERT_EQ(first->size(), 48u);
  EXPECT_EQ((*first)[0], 2);
  EXPECT_EQ((*first)[1], 1);
  EXPECT_EQ((*first)[2], 0);
  EXPECT_NE(*first, *second) << "every sealing draws a fresh nonce";

  const auto parsed = parse_sealed_blob(*first);
  ASSERT_TRUE(parsed);
  // The parsed ciphertext still includes the tag: 5 bytes of text plus 16.
  EXPECT_EQ(parsed->ciphertext.size(), 21u);
  const Bytes reassembled =
      assemble_sealed_blob(parsed->scheme, parsed->flag, parsed->epoch, parsed->nonce, parsed->ciphertext);
  EXPECT_EQ(reassembled, *first);
}

TEST(SealedBlob, Scheme3HeaderCarriesTheEpoch) {
  const auto blob = seal_blob_v3(as_bytes("x"), k_key, "project:p", 4);
  ASSERT_TRUE(blob);
  // Byte 0 is the scheme and byte 2 the epoch. The tests below change these positions by index.
  EXPECT_EQ((*blob)[0], 3);
  EXPECT_EQ((*blob)[2], 4);
}

// The text is six bytes long, so these blobs have 49 bytes: the header at 0 to 2, the nonce at 3
// to 26, and ciphertext with tag from 27 to 48. The byte indexes in the tables below depend on
// this.
Bytes sealed_v2(std::string_view binding = "task:A") {
  return *seal_blob_v2(as_bytes("secret"), k_key, binding);
}
Bytes sealed_v3(std::uint8_t epoch = 4) { return *seal_blob_v3(as_bytes("secret"), k_key, "task:A", epoch); }

// The blob is taken by value, so the change lands in a copy and the caller's blob stays good.
Bytes with_byte(Bytes blob, std::size_t index, std::uint8_t value) {
  blob[index] = value;
  return blob;
}

// Each seal draws a fresh nonce, so a byte is flipped within one blob, never
// taken from another.
Bytes with_flipped_byte(Bytes blob, std::size_t index) {
  blob[index] ^= 1;
  return blob;
}

// Each row changes one thing about a good blob and names the error that must
// come out of open_sealed_blob; the checks run in the documented order.
TEST(SealedBlob, OpeningFailures) {
  struct Case {
    const char* name;
    Bytes blob;
    Bytes key;
    std::string binding;
    CryptoError error;
  };
  // The order is binding, length, scheme, key size, tag. The first row has an empty binding and
  // only 3 bytes, and the binding is reported; scheme 9 with a 5-byte key reports the scheme. A
  // blob of 27 bytes passes the length check with nothing after the nonce, so it fails on the
  // missing tag. Index 30 lies in the ciphertext and index 5 in the nonce.
  const std::vector<Case> cases = {
      {"empty binding wins over a short blob", Bytes(3, 0), k_key, "", CryptoError::empty_aad()},
      {"empty binding on a good blob", sealed_v2(), k_key, "", CryptoError::empty_aad()},
      {"26 bytes", Bytes(26, 2), k_key, "task:A",
       CryptoError::format("sealed blob too short: need at least 27 bytes (header + nonce), got 26")},
      {"nothing at all", Bytes{}, k_key, "task:A",
       CryptoError::format("sealed blob too short: need at least 27 bytes (header + nonce), got 0")},
      {"27 bytes, no tag", with_byte(Bytes(27, 0), 0, 2), k_key, "task:A", CryptoError::auth()},
      {"scheme 4", with_byte(sealed_v2(), 0, 4), k_key, "task:A",
       CryptoError::unsupported("sealed-blob scheme version 4 (this build opens v2/v3)")},
      {"scheme 1", with_byte(sealed_v2(), 0, 1), k_key, "task:A",
       CryptoError::unsupported("sealed-blob scheme version 1 (this build opens v2/v3)")},
      {"unsupported scheme is told before a wrong key", with_byte(sealed_v2(), 0, 9), Bytes(5, 0), "task:A",
       CryptoError::unsupported("sealed-blob scheme version 9 (this build opens v2/v3)")},
      {"key of 31 bytes", sealed_v2(), Bytes(31, 0x11), "task:A",
       CryptoError::format("key must be 32 bytes")},
      {"wrong key", sealed_v2(), k_other_key, "task:A", CryptoError::auth()},
      {"another id", sealed_v2(), k_key, "task:B", CryptoError::auth()},
      {"another kind", sealed_v2(), k_key, "comment:A", CryptoError::auth()},
      {"scheme 2 read as scheme 3", with_byte(sealed_v2(), 0, 3), k_key, "task:A", CryptoError::auth()},
      {"scheme 3 epoch 4 relabelled 5", with_byte(sealed_v3(4), 2, 5), k_key, "task:A", CryptoError::auth()},
      {"changed ciphertext byte", with_flipped_byte(sealed_v2(), 30), k_key, "task:A", CryptoError::auth()},
      {"changed nonce byte", with_flipped_byte(sealed_v2(), 5), k_key, "task:A", CryptoError::auth()},
  };
  for (const auto& c : cases) {
    const auto opened = open_sealed_blob(c.blob, c.key, c.binding);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.error) << c.name;
  }
}

TEST(SealedBlob, UnauthenticatedHeaderBytesAreNotExamined) {
  // The flag, and the epoch byte under scheme 2, are outside the tag.
  EXPECT_TRUE(open_sealed_blob(with_byte(sealed_v2(), 1, 0), k_key, "task:A"));
  // The same byte changed under scheme 3 is refused in the table above. Scheme 2 opens whatever
  // value stands there, so its epoch byte proves nothing.
  EXPECT_TRUE(open_sealed_blob(with_byte(sealed_v2(), 2, 77), k_key, "task:A"));
  EXPECT_TRUE(open_sealed_blob(with_byte(sealed_v3(), 1, 0), k_key, "task:A"));
}

TEST(SealedBlob, SealingFailuresInOrder) {
  EXPECT_EQ(seal_blob_v2(as_bytes("x"), k_key, "").error(), CryptoError::empty_aad());
  // The key is too short here as well, but the empty binding is reported first.
  EXPECT_EQ(seal_blob_v3(as_bytes("x"), Bytes(3, 0), "", 1).error(), CryptoError::empty_aad());
  EXPECT_EQ(seal_blob_v2(as_bytes("x"), Bytes(16, 0), "task:a").error(),
            CryptoError::format("key must be 32 bytes"));
  // The failing source is installed only now. Had it been in place earlier, the 16-byte key above
  // would have given the generator's error instead of the key's.
  ScriptedRandom broken({});
  broken.fail_at(0, "entropy pool closed");
  ScopedRandomSource scope(broken);
  // The nonce is drawn before the key is looked at.
  EXPECT_EQ(seal_blob_v3(as_bytes("x"), Bytes(16, 0), "task:a", 0).error(),
            CryptoError::format("rng failure: entropy pool closed"));
}

TEST(SealedBlob, OpenByEpoch) {
  ResourceKeyring ring;
  // Epoch 1 holds a different key, so opening the blob succeeds only if the lookup follows the
  // epoch in its header.
  ring.emplace(1, SecretBytes(32, 0x01));
  ring.emplace(4, SecretBytes(k_key.begin(), k_key.end()));
  const Bytes at4 = sealed_v3(4);
  const auto opened = open_sealed_blob_by_epoch(at4, ring, "task:A");
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened->begin(), opened->end()), "secret");

  // This blob is sound and sealed under the key the ring holds for epoch 4. It fails only because
  // the ring has no entry for 5.
  EXPECT_FALSE(open_sealed_blob_by_epoch(sealed_v3(5), ring, "task:A")) << "epoch missing from the keyring";
  EXPECT_FALSE(open_sealed_blob_by_epoch(with_byte(at4, 0, 4), ring, "task:A")) << "unsupported scheme";
  EXPECT_FALSE(open_sealed_blob_by_epoch(Bytes(26, 4), ring, "task:A")) << "too short";
  EXPECT_FALSE(open_sealed_blob_by_epoch(at4, ring, "task:B")) << "wrong binding";
  EXPECT_FALSE(open_sealed_blob_by_epoch(at4, ring, "")) << "empty binding";
  // This overwrites the good key for epoch 4, so it must stay after the checks that rely on it.
  ring[4] = SecretBytes(32, 0x09);
  EXPECT_FALSE(open_sealed_blob_by_epoch(at4, ring, "task:A")) << "wrong key at the right epoch";
}

TEST(SealedBlob, ContentAad) {
  EXPECT_EQ(content_aad("task", "0190-abc"), "task:0190-abc");
  // An empty id still leaves the colon in place.
  EXPECT_EQ(content_aad("attachmentbytes", ""), "attachmentbytes:");
}

}  // namespace
}  // namespace korvella::crypto
