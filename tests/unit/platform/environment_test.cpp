#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace korvella::platform {
namespace {

TEST(Environment, AValueThatIsNotUtf8CountsAsUnset) {
  const testing::ScopedEnv good("KORVELLA_TEST_ENV_GOOD", " caf\xc3\xa9 ");
  const testing::ScopedEnv bad("KORVELLA_TEST_ENV_BAD", "caf\xe9");
  const testing::ScopedEnv empty("KORVELLA_TEST_ENV_EMPTY", "");
  const testing::ScopedEnv missing("KORVELLA_TEST_ENV_MISSING", std::nullopt);
  const EnvLookup env = process_env();
  EXPECT_EQ(env("KORVELLA_TEST_ENV_GOOD"), " caf\xc3\xa9 ");  // unchanged, blanks kept
  EXPECT_EQ(env("KORVELLA_TEST_ENV_BAD"), std::nullopt);
  EXPECT_EQ(env("KORVELLA_TEST_ENV_EMPTY"), "");
  EXPECT_EQ(env("KORVELLA_TEST_ENV_MISSING"), std::nullopt);
}

}  // namespace
}  // namespace korvella::platform
