#include "session/account_commands.hpp"

#include <gtest/gtest.h>

#include "support/fake_terminal.hpp"
#include "support/memory_credential_store.hpp"
#include "support/scoped_env.hpp"

namespace korvella::session {
namespace {

using korvella::testing::MemoryCredentialStore;
using korvella::testing::ScopedEnv;
using testing_support::FakeTerminal;

// A login that finds no email anywhere ends before any password is read or any
// request is made, and leaves the store as it was.
TEST(LogIn, WithoutAnEmailItAsksOnlyATerminal) {
  ScopedEnv email("KORVELLA_EMAIL", std::nullopt);
  ScopedEnv api_url("KORVELLA_API_URL", "http://127.0.0.1:9");
  struct Case {
    const char* what;
    FakeTerminal terminal;
    std::string error;
  };
  Case cases[] = {
      {"not a terminal", FakeTerminal::pipe(std::optional<std::string>("pw\n")),
       "configuration error: no account email: pass --email, set KORVELLA_EMAIL, or run `korvella auth "
       "login` "
       "interactively"},
      {"end of input at the prompt", FakeTerminal::terminal({}, {"pw"}),
       "configuration error: an account email is required"},
      {"only a line break", FakeTerminal::terminal({"\r\n"}, {"pw"}),
       "configuration error: an account email is required"},
      {"only blanks", FakeTerminal::terminal({" \t \n"}, {"pw"}),
       "configuration error: an account email is required"},
  };
  for (Case& c : cases) {
    MemoryCredentialStore store;
    auto outcome = log_in(AccountFlags{}, store, c.terminal, {});
    ASSERT_FALSE(outcome) << c.what;
    EXPECT_EQ(outcome.error().display(), c.error) << c.what;
    EXPECT_EQ(c.terminal.pipe_reads(), 0) << c.what;
    EXPECT_TRUE(store.entries().empty()) << c.what;
  }
}

TEST(LogIn, ATerminalIsAskedForTheEmailOnlyWhenNoSourceNamesOne) {
  ScopedEnv email("KORVELLA_EMAIL", std::nullopt);
  ScopedEnv password("KORVELLA_PASSWORD", std::nullopt);
  MemoryCredentialStore store;
  // The password answer is empty, so the login stops right after the prompts.
  auto terminal = FakeTerminal::terminal({"typed@example.com\n"}, {""});
  ASSERT_FALSE(log_in(AccountFlags{}, store, terminal, {}));
  EXPECT_EQ(terminal.prompts(), (std::vector<std::string>{"Email: ", "Password: "}));

  auto flagged = FakeTerminal::terminal({}, {""});
  AccountFlags given;
  given.email = "given@example.com";
  ASSERT_FALSE(log_in(given, store, flagged, {}));
  EXPECT_EQ(flagged.prompts(), std::vector<std::string>{"Password: "});
}

}  // namespace
}  // namespace korvella::session
