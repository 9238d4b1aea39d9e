/*
 * Checks the holders of secret bytes and two helpers. A fixed array leaves zeros in its source
 * when moved, by construction or by assignment, and the string type can grow, shrink and be
 * compared. The helpers clear a buffer and compare two texts in full.
 */
#include "base/secret.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvella {
namespace {

TEST(SecretArray, MoveLeavesZerosBehind) {
  SecretArray<8> source;
  std::fill(source.data(), source.data() + 8, 0xAB);
  SecretArray<8> target(std::move(source));
  EXPECT_TRUE(std::all_of(target.data(), target.data() + 8, [](std::uint8_t b) { return b == 0xAB; }));
  EXPECT_TRUE(
      std::all_of(source.data(), source.data() + 8, [](std::uint8_t b) { return b == 0; }));  // NOLINT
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

TEST(Wipe, ZeroesEveryByteAndToleratesNothing) {
  std::uint8_t buffer[5] = {1, 2, 3, 4, 5};
  wipe(buffer, sizeof buffer);
  EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](std::uint8_t b) { return b == 0; }));
  // Null with a length of zero must be accepted, as an empty buffer may have no storage.
  wipe(nullptr, 0);
}

TEST(EqualInConstantTime, ComparesWholeTexts) {
  // The texts with a NUL carry an explicit length of 3, because a view made from the bare literal
  // would end at the NUL and both would equal "a".
  const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"state", "state", true},
      {"state", "stat", false},                                           // a prefix is not the whole
      {"state", "xtate", false},                                          // first byte
      {"state", "statx", false},                                          // last byte
      {std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},  // past a NUL
  };
  for (const auto& c : cases) EXPECT_EQ(equal_in_constant_time(as_bytes(c.a), as_bytes(c.b)), c.equal) << c.b;
}

}  // namespace
}  // namespace korvella
