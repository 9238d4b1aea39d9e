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

TEST(Environment, AnErasedVariableIsGoneAndItsTextZeroed) {
  // An entry placed the way the initial environment holds it: text the process owns.
  static char entry[] = "KORVELLA_TEST_ENV_SECRET=hunter2";
  ASSERT_EQ(::putenv(entry), 0);
  ::setenv("KORVELLA_TEST_ENV_SECRETS", "other", 1);  // a longer name with the same start stays
  erase_env_var("KORVELLA_TEST_ENV_SECRET");
  EXPECT_EQ(std::getenv("KORVELLA_TEST_ENV_SECRET"), nullptr);
  EXPECT_EQ(std::string(entry, sizeof entry - 1), std::string(sizeof entry - 1, '\0'));
  EXPECT_STREQ(std::getenv("KORVELLA_TEST_ENV_SECRETS"), "other");
  erase_env_var("KORVELLA_TEST_ENV_SECRETS");
  EXPECT_EQ(std::getenv("KORVELLA_TEST_ENV_SECRETS"), nullptr);
  erase_env_var("KORVELLA_TEST_ENV_NEVER_SET");  // nothing to do
}

}  // namespace
}  // namespace korvella::platform
