/*
 * Checks the rules of a keyring, which holds one key for each one-byte epoch: the highest epoch is
 * current, lookups do not fall back to a neighbour, and a merge and an insert settle a shared
 * epoch in opposite ways. It also covers the conversion of wire epochs and the search for a key
 * filed twice.
 */
#include "core/sharing/keyrings.hpp"

#include <gtest/gtest.h>

#include "support/sharing_fixtures.hpp"

namespace korvella::core::sharing {
namespace {

using testing::key_of;

ResourceKeyring keyring_of(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> entries) {
  ResourceKeyring ring;
  for (const auto& [epoch, fill] : entries) insert_key(ring, epoch, key_of(fill));
  return ring;
}

TEST(ResourceKeyrings, CurrentIsTheHighestEpochAndLookupsAreExact) {
  EXPECT_FALSE(current_key(ResourceKeyring{}));
  // The highest epoch is also the last one inserted, but epoch 3 goes in before 0, so the lookups
  // below do not rest on ascending input.
  const ResourceKeyring ring = keyring_of({{3, 0xB}, {0, 0xA}, {7, 0xC}});
  const auto current = current_key(ring);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->epoch, 7);
  EXPECT_EQ(current->key, key_of(0xC));
  EXPECT_EQ(key_at(ring, 5), nullptr);
  ASSERT_NE(key_at(ring, 3), nullptr);
  EXPECT_EQ(*key_at(ring, 3), key_of(0xB));
}

TEST(ResourceKeyrings, MergeKeepsTheReceivingRingsKeyAtASharedEpoch) {
  // The first argument is the receiving ring. At epoch 2 its 0xC stays and 0xB is dropped, while
  // epoch 1 is added.
  const ResourceKeyring merged = merge_epoch_keys(keyring_of({{2, 0xC}}), keyring_of({{1, 0xA}, {2, 0xB}}));
  EXPECT_EQ(merged, keyring_of({{1, 0xA}, {2, 0xC}}));
}

TEST(ResourceKeyrings, InsertReplacesTheKeyOfAnEpoch) {
  ResourceKeyring ring = keyring_of({{4, 0x1}});
  insert_key(ring, 4, key_of(0x2));
  EXPECT_EQ(ring, keyring_of({{4, 0x2}}));
}

TEST(ResourceKeyrings, OnlyEpochsThatFitAByteAreAccepted) {
  // The low 32 bits of 1LL << 32 are zero, so narrowing before the range check would accept it as
  // epoch 0.
  const std::pair<std::int64_t, std::optional<std::uint8_t>> cases[] = {
      {-1, std::nullopt},        {0, 0}, {255, 255}, {256, std::nullopt}, {300, std::nullopt},
      {1LL << 32, std::nullopt},
  };
  for (const auto& [wire, expected] : cases) EXPECT_EQ(key_epoch_of(wire), expected) << wire;
}

TEST(ResourceKeyrings, AKeyUnderTwoEpochsIsFoundWithTheLowestPair) {
  using Pair = std::optional<std::pair<int, int>>;
  // In the last case 0xB repeats at 2 and 9, and 0xC at 3 and 4. The answer is 3 and 4, so the
  // pair that completes at the lowest epoch wins, not the one that starts lowest.
  const std::pair<ResourceKeyring, Pair> cases[] = {
      {ResourceKeyring{}, std::nullopt},
      {keyring_of({{0, 0xA}, {1, 0xB}, {5, 0xC}}), std::nullopt},
      {keyring_of({{0, 0xA}, {1, 0xB}, {5, 0xA}}), std::pair{0, 5}},
      {keyring_of({{2, 0xB}, {3, 0xC}, {4, 0xC}, {9, 0xB}}), std::pair{3, 4}},
  };
  for (const auto& [ring, expected] : cases) {
    const auto found = repeated_key(ring);
    EXPECT_EQ(found ? Pair(std::pair<int, int>{found->first, found->second}) : std::nullopt, expected);
  }
}

}  // namespace
}  // namespace korvella::core::sharing
