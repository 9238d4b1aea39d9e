/*
 * Checks the version 7 UUID generator: its text form, its time field and the strict increase of
 * its ids, also under threads, a clock that stalls or steps back, and a full counter. An id
 * carries a 48-bit millisecond time followed by a counter, so ids made within one millisecond
 * still sort in the order they were made. Tests that need a fixed clock pass the time to the
 * generator's next call, and two of them also replace its random fill.
 */
#include "crypto/uuid_v7.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace korvella::crypto {
namespace {

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// Joins characters 0 to 7 and 9 to 12, skipping the hyphen at 8, into the 12 hex digits of the
// 48-bit time. An id starting "00000000-1388" gives 0x1388, which is 5000.
std::uint64_t time_field(const std::string& id) {
  const std::string hex = id.substr(0, 8) + id.substr(9, 4);
  return std::stoull(hex, nullptr, 16);
}

// Every random bit set: a fresh counter starts as high as it may.
UuidV7Generator::RandomFill all_ones_random() {
  return [](std::span<std::uint8_t> out) { std::fill(out.begin(), out.end(), 0xFF); };
}

TEST(UuidV7, FormVersionVariantAndTime) {
  const std::uint64_t before = now_ms();
  const std::string id = new_uuid_v7();
  const std::uint64_t after = now_ms();
  ASSERT_EQ(id.size(), 36u);
  for (const std::size_t dash : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[dash], '-');
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
  EXPECT_EQ(id[14], '7') << "version nibble";
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << "RFC 9562 variant";
  EXPECT_GE(time_field(id), before);
  // Leaves one millisecond of slack, because a counter that rolls over moves the time field ahead
  // of the clock.
  EXPECT_LE(time_field(id), after + 1);
}

TEST(UuidV7, BurstIsStrictlyIncreasing) {
  std::vector<std::string> ids(20000);
  for (auto& id : ids) id = new_uuid_v7();
  // Comparing the text is enough: lower-case hex of fixed width sorts in the same order as the
  // bytes.
  for (std::size_t i = 1; i < ids.size(); ++i) ASSERT_LT(ids[i - 1], ids[i]) << i;
}

TEST(UuidV7, ThreadsShareOneIncreasingSequence) {
  constexpr int k_threads = 8;
  constexpr int k_each = 2000;
  UuidV7Generator generator;
  std::vector<std::vector<UuidBytes>> per_thread(k_threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < k_threads; ++t) {
    // The threads share the generator without a lock of their own. The outer vector already has
    // its full size and each thread appends to its own inner one, so the generator is the one
    // object they contend for.
    threads.emplace_back([&, t] {
      for (int i = 0; i < k_each; ++i) per_thread[t].push_back(generator.next(now_ms()));
    });
  }
  for (auto& th : threads) th.join();
  // Sorted order without equal neighbours proves a strict increase within each thread; the set
  // finds ids repeated across threads.
  std::set<UuidBytes> all;
  for (const auto& ids : per_thread) {
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all.size(), std::size_t{k_threads * k_each}) << "no id handed out twice";
}

TEST(UuidV7, ClockStandingStillOrSteppingBack) {
  UuidV7Generator generator;
  const UuidBytes a = generator.next(5000);
  const UuidBytes b = generator.next(5000);
  const UuidBytes c = generator.next(4000);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(time_field(format_uuid(c)), 5000u) << "the time field never goes back";
  const UuidBytes d = generator.next(6000);
  EXPECT_EQ(time_field(format_uuid(d)), 6000u);
  EXPECT_LT(c, d);
}

TEST(UuidV7, FreshCounterLeavesHeadroom) {
  UuidV7Generator generator(all_ones_random());
  const UuidBytes first = generator.next(1000);
  const UuidBytes second = generator.next(1000);
  EXPECT_LT(first, second);
  // The counter's top bit starts clear: rand_a (its top 12 bits) reads 0x7FF.
  EXPECT_EQ(first[6], 0x77);
  // The 12 bits 0x7FF are spread over two bytes: the version nibble 7 and the bits 0111 make 0x77,
  // and the other eight bits make 0xFF.
  EXPECT_EQ(first[7], 0xFF);
  EXPECT_EQ(first[8] & 0xC0, 0x80) << "variant bits survive a full counter";
}

TEST(UuidV7, CounterRolloverMovesTheTimeAhead) {
  // The largest value of a 42-bit counter. Starting one below it at time 1000, the first call
  // reaches the limit and the second has no room left, so it must borrow millisecond 1001.
  const std::uint64_t last_counter = (std::uint64_t{1} << 42) - 1;
  UuidV7Generator generator(all_ones_random(), 1000, last_counter - 1);
  const UuidBytes at_limit = generator.next(1000);
  const UuidBytes rolled = generator.next(1000);
  EXPECT_EQ(time_field(format_uuid(at_limit)), 1000u);
  EXPECT_EQ(at_limit[6], 0x7F);
  EXPECT_EQ(at_limit[7], 0xFF);
  EXPECT_EQ(time_field(format_uuid(rolled)), 1001u);
  EXPECT_LT(at_limit, rolled);
  // The clock catching up with the borrowed millisecond keeps counting on.
  EXPECT_LT(rolled, generator.next(1001));
}

TEST(UuidV7, FormatsLowerCaseHyphenated) {
  UuidBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  EXPECT_EQ(format_uuid(bytes), "a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf");
}

}  // namespace
}  // namespace korvella::crypto
