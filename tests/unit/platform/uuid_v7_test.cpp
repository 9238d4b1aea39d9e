#include "platform/uuid_v7.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace korvella::platform {
namespace {

TEST(UuidV7, CarriesTheCurrentUnixMilliseconds) {
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  auto id = new_uuid_v7();
  auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  auto millis = std::stoll(id.substr(0, 8) + id.substr(9, 4), nullptr, 16);
  // The counter may have borrowed a millisecond or two from the future.
  EXPECT_GE(millis, before);
  EXPECT_LE(millis, after + 2);
  EXPECT_EQ(id[14], '7');
}

}  // namespace
}  // namespace korvella::platform
