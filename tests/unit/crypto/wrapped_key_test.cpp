/*
 * Checks how one key is wrapped under another, in a text that is the base64 of a 24-byte nonce
 * followed by the ciphertext. Plain wraps carry no associated data and are opened by decoding,
 * splitting and opening in separate steps. Child wraps bind the ids of child and parent and their
 * epochs, and are opened in one call that needs the same values again. Stored vectors fix the
 * exact output, while the other tests fix the order of the checks and the error each one reports.
 */
#include "crypto/wrapped_key.hpp"

#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "support/crypto_printers.hpp"
#include "support/scripted_random.hpp"
#include "support/vectors.hpp"

namespace korvella::crypto {
namespace {

using testing::from_hex;
using testing::ScriptedRandom;
using testing::to_hex;

// In the tests below this key does the wrapping and the next one is the material wrapped. Both
// have the 32 bytes a wrapping key needs, so the child key can also stand in as a wrong wrapping
// key that passes the length check.
const Bytes k_parent_key(32, 0x5A);
const Bytes k_child_key(32, 0xC3);

TEST(WrappedKey, ReproducesPlainWraps) {
  const auto vectors = testing::load_vectors("crypto", "wrapped_key.json");
  for (const auto& v : vectors["wrap"]) {
    const Bytes material = from_hex(v["key_material"].get<std::string>());
    const Bytes key = from_hex(v["wrapping_key"].get<std::string>());
    // Scripting the nonce makes the wrap repeatable, so its text can be compared with the vector
    // character by character.
    ScriptedRandom random({from_hex(v["nonce"].get<std::string>())});
    ScopedRandomSource scope(random);
    const auto text = wrap_key(material, key);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, v["text"].get<std::string>());

    // Plain wraps are opened in steps because the one-call unwrap binds ids and epochs, which
    // these texts do not have.
    const auto split = split_wrapped_key(*decode_base64(*text));
    ASSERT_TRUE(split);
    const auto opened = open_split_wrapped_key(*split, key);
    ASSERT_TRUE(opened);
    EXPECT_EQ(to_hex(*opened), v["key_material"].get<std::string>());
  }
}

TEST(WrappedKey, ReproducesChildWrapsAndOpensOlderOnes) {
  const auto vectors = testing::load_vectors("crypto", "wrapped_key.json");
  for (const auto& v : vectors["wrap_v2"]) {
    SCOPED_TRACE(v["aad"].get<std::string>());
    const Bytes material = from_hex(v["key_material"].get<std::string>());
    const Bytes key = from_hex(v["wrapping_key"].get<std::string>());
    const std::string child = v["child_id"], parent = v["parent_id"];
    const auto parent_epoch = v["parent_epoch"].get<std::uint32_t>();
    const auto child_epoch = v["child_epoch"].get<std::uint32_t>();
    ScriptedRandom random({from_hex(v["nonce"].get<std::string>())});
    ScopedRandomSource scope(random);
    const auto text = wrap_key_v2(material, key, child, parent, parent_epoch, child_epoch);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, v["text"].get<std::string>());
    const auto opened = unwrap_key(*text, key, child, parent, parent_epoch, child_epoch);
    ASSERT_TRUE(opened);
    EXPECT_EQ(to_hex(*opened), v["key_material"].get<std::string>());
  }
  // Older wraps bind no child epoch, so there is no writer to compare with here; they are opened
  // by passing nullopt in its place.
  for (const auto& v : vectors["wrap_v1"]) {
    SCOPED_TRACE(v["aad"].get<std::string>());
    const Bytes key = from_hex(v["wrapping_key"].get<std::string>());
    const std::string text = v["text"], child = v["child_id"], parent = v["parent_id"];
    const auto parent_epoch = v["parent_epoch"].get<std::uint32_t>();
    const auto opened = unwrap_key(text, key, child, parent, parent_epoch, std::nullopt);
    ASSERT_TRUE(opened);
    EXPECT_EQ(to_hex(*opened), v["key_material"].get<std::string>());
    // The same bytes offered with a child epoch are bound differently.
    EXPECT_EQ(unwrap_key(text, key, child, parent, parent_epoch, parent_epoch).error(), CryptoError::auth());
  }
}

TEST(WrappedKey, ShareLinkFragment) {
  const auto v = testing::load_vectors("crypto", "wrapped_key.json")["share_link"];
  const Bytes fragment_key = from_hex(v["fragment_key"].get<std::string>());
  EXPECT_EQ(encode_base64_url(fragment_key), v["fragment_key_url"].get<std::string>());
  // 32 bytes are 256 bits, which take 43 characters of 6 bits each; the padding that would make it
  // 44 is left out in the URL form.
  EXPECT_EQ(v["fragment_key_url"].get<std::string>().size(), 43u);
  const auto key = decode_base64_url_secret(v["fragment_key_url"].get<std::string>());
  ASSERT_TRUE(key);
  const auto wrapped = decode_base64(v["wrapped_rk_fragment"].get<std::string>());
  ASSERT_TRUE(wrapped);
  // The decoded link key opens the wrapped key like any other wrapping key, by the split and open
  // steps of a plain wrap.
  const auto split = split_wrapped_key(*wrapped);
  ASSERT_TRUE(split);
  const auto rk = open_split_wrapped_key(*split, *key);
  ASSERT_TRUE(rk);
  EXPECT_EQ(to_hex(*rk), v["rk"].get<std::string>());
}

TEST(WrappedKey, ThirtyTwoByteKeyWrapsTo96Characters) {
  const auto first = wrap_key(k_child_key, k_parent_key);
  const auto second = wrap_key(k_child_key, k_parent_key);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 96u);
  // 24 bytes of nonce, 32 of key and 16 of tag make 72, which divides by 3 and so encodes to 96
  // characters without padding.
  EXPECT_EQ(decode_base64(*first)->size(), 72u);
  // Same inputs, different text: each wrap draws a new nonce.
  EXPECT_NE(*first, *second);
}

TEST(WrappedKey, ChildWrapIsBoundToIdsAndEpochsInOrder) {
  const auto text = wrap_key_v2(k_child_key, k_parent_key, "task-1", "project-1", 2, 3);
  ASSERT_TRUE(text);
  EXPECT_TRUE(unwrap_key(*text, k_parent_key, "task-1", "project-1", 2, 3));
  struct Case {
    const char* name;
    const char* child;
    const char* parent;
    std::uint32_t parent_epoch;
    std::optional<std::uint32_t> child_epoch;
  };
  // Each row keeps the right wrapping key and changes only the bound values. Swapped ids and
  // swapped epochs hold the same values as the original, so their refusal shows that position
  // counts too. The error is the same for each row and does not tell which value was wrong.
  const Case refused[] = {
      {"ids swapped", "project-1", "task-1", 2, 3},
      {"epochs swapped", "task-1", "project-1", 3, 2},
      {"no child epoch", "task-1", "project-1", 2, std::nullopt},
      {"other child", "task-2", "project-1", 2, 3},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(unwrap_key(*text, k_parent_key, c.child, c.parent, c.parent_epoch, c.child_epoch).error(),
              CryptoError::auth())
        << c.name;
  }
}

TEST(WrappedKey, UnwrapFailuresInOrder) {
  const std::string good = *wrap_key_v2(k_child_key, k_parent_key, "c", "p", 1, 1);
  const std::string plain = *wrap_key(k_child_key, k_parent_key);
  struct Case {
    const char* name;
    std::string text;
    Bytes key;
    CryptoError error;
  };
  // Rows with two faults fix the order of the checks: base64 first, then the length of the decoded
  // bytes, then the wrapping key's length, and authentication last. With 25 or 39 bytes, 1 or 15
  // remain after the nonce, fewer than the 16 of a tag, yet this is reported as an authentication
  // failure and not as a format error.
  const Case cases[] = {
      {"not base64", "abc!", k_parent_key, CryptoError::base64("invalid byte 0x21, offset 3")},
      {"base64 fault wins over a bad key", "Zg", Bytes(3, 0),
       CryptoError::base64("invalid length 2 (padding missing or text cut short)")},
      {"24 bytes", encode_base64(Bytes(24, 1)), k_parent_key,
       CryptoError::format("wrapped key too short: need more than 24 bytes, got 24")},
      {"empty", "", k_parent_key,
       CryptoError::format("wrapped key too short: need more than 24 bytes, got 0")},
      {"short wins over a bad key", encode_base64(Bytes(10, 1)), Bytes(3, 0),
       CryptoError::format("wrapped key too short: need more than 24 bytes, got 10")},
      {"25 bytes", encode_base64(Bytes(25, 1)), k_parent_key, CryptoError::auth()},
      {"39 bytes", encode_base64(Bytes(39, 1)), k_parent_key, CryptoError::auth()},
      {"wrapping key of 33 bytes", good, Bytes(33, 0x5A), CryptoError::format("key must be 32 bytes")},
      {"wrong wrapping key", good, k_child_key, CryptoError::auth()},
      {"empty associated data never opens here", plain, k_parent_key, CryptoError::auth()},
  };
  for (const auto& c : cases) {
    const auto opened = unwrap_key(c.text, c.key, "c", "p", 1, 1);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.error) << c.name;
  }
}

// Material of 5 bytes goes through and comes back with its length unchanged, so code that needs a
// 32-byte key must check what it gets from unwrapping.
TEST(WrappedKey, KeyMaterialLengthIsTheCallersToCheck) {
  const Bytes odd(5, 7);
  const auto text = wrap_key_v2(odd, k_parent_key, "c", "p", 0, 0);
  ASSERT_TRUE(text);
  const auto opened = unwrap_key(*text, k_parent_key, "c", "p", 0, 0);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->size(), 5u);
}

TEST(WrappedKey, WrappingFailures) {
  EXPECT_EQ(wrap_key(k_child_key, Bytes(31, 0)).error(), CryptoError::format("key must be 32 bytes"));
  ScriptedRandom broken({});
  // Failing draw 0 hits the nonce, the first thing a wrap draws.
  broken.fail_at(0, "no entropy");
  ScopedRandomSource scope(broken);
  EXPECT_EQ(wrap_key_v2(k_child_key, k_parent_key, "c", "p", 0, 0).error(),
            CryptoError::format("rng failure: no entropy"));
}

TEST(WrappedKey, SplitNeedsMoreThanTheNonce) {
  EXPECT_EQ(split_wrapped_key(Bytes(24, 0)).error(),
            CryptoError::format("wrapped key too short: need more than 24 bytes, got 24"));
  // One byte more than the nonce is enough to split, leaving a ciphertext of one byte; that it
  // cannot be genuine shows up only when it is opened.
  const auto split = split_wrapped_key(Bytes(25, 9));
  ASSERT_TRUE(split);
  EXPECT_EQ(split->ciphertext, Bytes(1, 9));
  EXPECT_EQ(open_split_wrapped_key(*split, k_parent_key).error(), CryptoError::auth());
}

}  // namespace
}  // namespace korvella::crypto
