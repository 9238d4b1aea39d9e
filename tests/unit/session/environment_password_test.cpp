#include "session/environment_password.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>

namespace korvella::session {
namespace {

constexpr const char* k_password = "a password from the environment";

// Runs in a child process, as the take is for the life of a process. Exits 0
// when every later read gets the value taken while the environment no longer
// holds it, also after the variable is set again (nothing reads it anew).
[[noreturn]] void take_and_read() {
  take_environment_password();
  const bool gone = std::getenv("KORVELLA_PASSWORD") == nullptr;
  const auto first = environment_password();
  ::setenv("KORVELLA_PASSWORD", "set later", 1);
  const auto second = environment_password();
  const bool kept = first && second && first->view() == k_password && second->view() == k_password;
  if (!gone) std::fputs("the environment still holds the password\n", stderr);
  if (!kept) std::fputs("the taken password was not kept\n", stderr);
  std::_Exit(gone && kept ? 0 : 1);
}

TEST(EnvironmentPassword, TakenOnceOutOfTheEnvironmentAndKeptForLaterReads) {
  ::setenv("KORVELLA_PASSWORD", k_password, 1);
  EXPECT_EXIT(take_and_read(), ::testing::ExitedWithCode(0), "");
  ::unsetenv("KORVELLA_PASSWORD");
}

}  // namespace
}  // namespace korvella::session
