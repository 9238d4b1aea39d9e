/*
 * Pins the text form of a key's fingerprint: sixteen lowercase hex pairs joined by colons, the
 * same on each call for the same key.
 */
#include "crypto/key_fingerprint.hpp"

#include <gtest/gtest.h>

#include <array>
#include <regex>

namespace korvella::crypto {
namespace {

TEST(KeyFingerprint, SixteenHexPairsThatDifferForEveryKey) {
  std::array<std::uint8_t, 32> a{};
  std::array<std::uint8_t, 32> b{};
  // Only the last bit of the last byte differs, so a fingerprint that ignored the key's tail would
  // fail below.
  b[31] = 1;
  const std::string fa = key_fingerprint(a);
  EXPECT_TRUE(std::regex_match(fa, std::regex("([0-9a-f]{2}:){15}[0-9a-f]{2}"))) << fa;
  EXPECT_EQ(fa, key_fingerprint(a));
  EXPECT_NE(fa, key_fingerprint(b));
  // BLAKE2b-256 of 32 zero bytes, first 16 bytes.
  EXPECT_EQ(fa, "89:eb:0d:6a:8a:69:1d:ae:2c:d1:5e:d0:36:99:31:ce");
}

}  // namespace
}  // namespace korvella::crypto
