#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvella::platform {
namespace {

TEST(Environment, AValueThatIsNotUtf8CountsAsUnset) {
  ::setenv("KORVELLA_TEST_ENV_GOOD", " caf\xc3\xa9 ", 1);
  ::setenv("KORVELLA_TEST_ENV_BAD", "caf\xe9", 1);
  ::setenv("KORVELLA_TEST_ENV_EMPTY", "", 1);
  const EnvLookup env = process_env();
  EXPECT_EQ(env("KORVELLA_TEST_ENV_GOOD"), " caf\xc3\xa9 ");  // unchanged, blanks kept
  EXPECT_EQ(env("KORVELLA_TEST_ENV_BAD"), std::nullopt);
  EXPECT_EQ(env("KORVELLA_TEST_ENV_EMPTY"), "");
  EXPECT_EQ(env("KORVELLA_TEST_ENV_MISSING"), std::nullopt);
  for (const char* name : {"KORVELLA_TEST_ENV_GOOD", "KORVELLA_TEST_ENV_BAD", "KORVELLA_TEST_ENV_EMPTY"}) {
    ::unsetenv(name);
  }
}

}  // namespace
}  // namespace korvella::platform
