#include "api/idempotency_key.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace korvella::api {
namespace {

TEST(IdempotencyKey, IsCliAndAVersion7UuidFreshEachTime) {
  const std::regex shape("cli-[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  std::string previous;
  for (int i = 0; i < 2000; ++i) {
    auto key = new_idempotency_key();
    ASSERT_EQ(key.size(), 40u);
    ASSERT_TRUE(std::regex_match(key, shape)) << key;
    // Ids of one process keep increasing, within a millisecond too.
    ASSERT_GT(key, previous);
    previous = key;
    seen.insert(key);
  }
  EXPECT_EQ(seen.size(), 2000u);
}

}  // namespace
}  // namespace korvella::api
