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
