/*
 * Checks that moving a fixed-size secret array hands its bytes to the target and leaves zeros in
 * the source, and that the secret string builds, compares, exposes and shortens its text.
 */
#include "crypto/secret.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvella::crypto {
namespace {

TEST(SecretArray, MoveLeavesZerosBehind) {
  SecretArray<8> source;
  std::fill(source.data(), source.data() + 8, 0xAB);
  SecretArray<8> target(std::move(source));
  EXPECT_TRUE(std::all_of(target.data(), target.data() + 8, [](std::uint8_t b) { return b == 0xAB; }));
  EXPECT_TRUE(
      std::all_of(source.data(), source.data() + 8, [](std::uint8_t b) { return b == 0; }));  // NOLINT
  // Move assignment is a separate path from move construction, so the wipe of the source is
  // checked again here, by the last byte.
  SecretArray<8> assigned;
  assigned = std::move(target);
  EXPECT_EQ(assigned.data()[7], 0xAB);
  EXPECT_EQ(target.data()[7], 0);  // NOLINT
}

TEST(SecretString, HoldsAndComparesText) {
  SecretString s("pass");
  s.append("word");
  s.push_back('!');
  EXPECT_EQ(s.view(), "password!");
  EXPECT_EQ(s, SecretString("password!"));
  EXPECT_EQ(std::string(s.bytes().begin(), s.bytes().end()), "password!");
  s.resize(4);
  EXPECT_EQ(s.view(), "pass");
}

}  // namespace
}  // namespace korvella::crypto
