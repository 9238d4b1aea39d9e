/*
 * Checks that seeding gives every listed text an empty list: "a" loses {1, 2}, the repeated "b"
 * appears once, and unlisted "z" keeps {3}.
 */
#include "core/view/json_values.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace korvella::core::view {
namespace {

TEST(SeedMapWithKeys, EveryTextGetsAnEmptyList) {
  std::map<std::string, std::vector<int>> map{{"a", {1, 2}}, {"z", {3}}};
  const std::vector<std::string> texts{"a", "b", "b"};
  seed_map_with_keys<int>(texts, map);
  EXPECT_EQ(map, (std::map<std::string, std::vector<int>>{{"a", {}}, {"b", {}}, {"z", {3}}}));
}

}  // namespace
}  // namespace korvella::core::view
