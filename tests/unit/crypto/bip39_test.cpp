/*
 * Checks the mnemonic built from 16 bytes of entropy against a vector file and fixed phrases, then
 * the embedded word list on its own. A phrase is only right if both the bit splitting and the list
 * order are right.
 */
#include "crypto/bip39.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "crypto/bip39_english_words.hpp"
#include "support/crypto_printers.hpp"
#include "support/vectors.hpp"

namespace korvella::crypto {
namespace {

TEST(Bip39, MatchesTheReferenceMnemonics) {
  const auto vectors = testing::load_vectors("crypto", "org_keys.json");
  for (const auto& v : vectors["phrases"]) {
    const auto phrase = bip39_english_mnemonic(testing::from_hex(v["entropy"].get<std::string>()));
    ASSERT_TRUE(phrase);
    EXPECT_EQ(phrase->view(), v["phrase"].get<std::string>());
  }
}

TEST(Bip39, PublishedAnswers) {
  // The first and last vectors of the published BIP-39 test set.
  EXPECT_EQ(bip39_english_mnemonic(Bytes(16, 0x00))->view(),
            "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
  // Eleven words take 121 of the 128 bits, all ones, hence index 2047, "zoo". The twelfth joins
  // the last 7 bits with a 4-bit checksum, so it differs.
  EXPECT_EQ(bip39_english_mnemonic(Bytes(16, 0xFF))->view(),
            "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong");
}

TEST(Bip39, TwelveWordsSeparatedBySingleSpaces) {
  Bytes entropy(16);
  for (int i = 0; i < 16; ++i) entropy[i] = static_cast<std::uint8_t>(i * 17);
  const std::string phrase(bip39_english_mnemonic(entropy)->view());
  EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 11);
  EXPECT_EQ(phrase.find("  "), std::string::npos);
  EXPECT_NE(phrase.front(), ' ');
  EXPECT_NE(phrase.back(), ' ');
}

TEST(Bip39, RefusesOtherEntropySizes) {
  // BIP-39 itself allows 32 bytes, but this function takes 16 only.
  EXPECT_EQ(bip39_english_mnemonic(Bytes(32, 1)).error(),
            CryptoError::format("mnemonic entropy must be 16 bytes, got 32"));
  EXPECT_EQ(bip39_english_mnemonic(Bytes{}).error(),
            CryptoError::format("mnemonic entropy must be 16 bytes, got 0"));
}

TEST(Bip39, EmbeddedListIsTheSortedStandardList) {
  EXPECT_EQ(k_bip39_english_words.front(), "abandon");
  EXPECT_EQ(k_bip39_english_words[1023], "lend");
  EXPECT_EQ(k_bip39_english_words.back(), "zoo");
  EXPECT_TRUE(std::is_sorted(k_bip39_english_words.begin(), k_bip39_english_words.end()));
  // is_sorted accepts equal neighbours; finding none here makes the words unique.
  EXPECT_EQ(std::adjacent_find(k_bip39_english_words.begin(), k_bip39_english_words.end()),
            k_bip39_english_words.end());
}

}  // namespace
}  // namespace korvella::crypto
