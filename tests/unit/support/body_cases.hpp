#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korvella::testing {

// One request body written by its writer, and the exact bytes it must give.
struct BodyCase {
  std::string name;
  std::function<std::string()> write;
  std::string expected;
};

inline void expect_bodies(const std::vector<BodyCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.write(), c.expected);
  }
}

}  // namespace korvella::testing
