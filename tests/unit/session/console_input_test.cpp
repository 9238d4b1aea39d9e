/*
 * A fake terminal supplies lines, hidden answers or piped text to check how the visible prompt and
 * the login password are read. read_login_password tries piped input, then KORVELLA_PASSWORD, then
 * a hidden prompt if there is a terminal. An empty value counts as no password and moves on to the
 * next source; when none is left, the error lists the ways to give one.
 */
#include "session/console_input.hpp"

#include <gtest/gtest.h>

#include "support/fake_terminal.hpp"
#include "support/scoped_env.hpp"

namespace korvella::session {
namespace {

using korvella::testing::ScopedEnv;
using testing_support::FakeTerminal;

TEST(PromptLine, ShowsThePromptAndTrimsTheAnswer) {
  struct Case {
    std::vector<FakeTerminal::Line> lines;
    std::string answer;
  };
  // End of input gives an empty answer, not an error; the failing read further down does give one.
  const Case cases[] = {
      {{"  a@example.com \r\n"}, "a@example.com"},
      {{"a@example.com"}, "a@example.com"},  // the last line without a break
      {{"\r\n"}, ""},
      {{"\n"}, ""},
      {{}, ""},  // end of input
  };
  for (const Case& c : cases) {
    auto terminal = FakeTerminal::terminal(c.lines);
    auto answer = prompt_line(terminal, "Email: ");
    ASSERT_TRUE(answer) << c.answer;
    EXPECT_EQ(answer->view(), c.answer);
    EXPECT_EQ(terminal.prompts(), std::vector<std::string>{"Email: "});
  }
  auto broken = FakeTerminal::terminal({std::unexpected(std::string("Input/output error"))});
  auto failed = prompt_line(broken, "Email: ");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "configuration error: could not read input: Input/output error");
}

constexpr std::string_view k_no_password =
    "configuration error: provide the account password interactively, via stdin (`… | korvella auth login`), "
    "or KORVELLA_PASSWORD; never as a command argument";

TEST(ReadLoginPassword, TakesTheFirstSourceThatGivesOne) {
  struct Case {
    const char* what;
    FakeTerminal terminal;
    std::optional<std::string> env;
    std::string password;  // empty: no password, the closing error
  };
  // Only trailing line breaks are cut from piped text, so " pw \t\n" keeps its blanks, which may
  // belong to the password. The environment's value is taken as it stands, even with a line break
  // at its end.
  Case cases[] = {
      {"piped, CR LF dropped", FakeTerminal::pipe(std::optional<std::string>("s3cret\r\n")), "env", "s3cret"},
      {"piped, every trailing break dropped", FakeTerminal::pipe(std::optional<std::string>("pw\n\r\n\n")),
       std::nullopt, "pw"},
      {"piped, blanks kept", FakeTerminal::pipe(std::optional<std::string>(" pw \t\n")), std::nullopt,
       " pw \t"},
      {"piped line breaks only, then the environment",
       FakeTerminal::pipe(std::optional<std::string>("\r\n\n")), "from env", "from env"},
      {"empty pipe, then the environment", FakeTerminal::pipe(std::optional<std::string>("")), "from env",
       "from env"},
      {"environment with blanks kept", FakeTerminal::pipe(std::optional<std::string>("")), "  spaced \n",
       "  spaced \n"},
      {"empty pipe, no environment, no terminal", FakeTerminal::pipe(std::optional<std::string>("")), "", ""},
      {"terminal: the environment first", FakeTerminal::terminal({}, {"typed"}), "from env", "from env"},
      {"terminal: the hidden prompt", FakeTerminal::terminal({}, {"typed pw"}), std::nullopt, "typed pw"},
      {"terminal: an empty answer", FakeTerminal::terminal({}, {""}), "", ""},
  };
  for (Case& c : cases) {
    // Made anew for each case, so that every case runs with its own environment value.
    ScopedEnv env("KORVELLA_PASSWORD", c.env);
    auto password = read_login_password(c.terminal);
    if (c.password.empty()) {
      ASSERT_FALSE(password) << c.what;
      EXPECT_EQ(password.error().display(), k_no_password) << c.what;
    } else {
      // The streamed text is evaluated only when the assertion fails, so error() is not called on
      // a password that was read.
      ASSERT_TRUE(password) << c.what << ": " << password.error().display();
      EXPECT_EQ(password->view(), c.password) << c.what;
    }
  }
}

TEST(ReadLoginPassword, OnlyATerminalIsAskedAndOnlyAPipeIsRead) {
  // With a value here the terminal would not be prompted, since the environment comes first.
  ScopedEnv env("KORVELLA_PASSWORD", std::nullopt);
  auto terminal = FakeTerminal::terminal({}, {"typed"});
  ASSERT_TRUE(read_login_password(terminal));
  EXPECT_EQ(terminal.prompts(), std::vector<std::string>{"Password: "});
  // Reading a terminal to its end would wait for the user to close the input, so it must not be
  // tried.
  EXPECT_EQ(terminal.pipe_reads(), 0);

  auto pipe = FakeTerminal::pipe(std::optional<std::string>("pw\n"));
  ASSERT_TRUE(read_login_password(pipe));
  EXPECT_TRUE(pipe.prompts().empty());
}

TEST(ReadLoginPassword, ReadFailuresNameTheSource) {
  // A failed read must not end in k_no_password, which would hide the cause. The words "from
  // stdin" in the message tell a failed pipe from a failed prompt.
  ScopedEnv env("KORVELLA_PASSWORD", std::nullopt);
  auto pipe = FakeTerminal::pipe(std::unexpected(std::string("stream did not contain valid UTF-8")));
  auto piped = read_login_password(pipe);
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error().display(),
            "configuration error: could not read password from stdin: stream did not contain valid UTF-8");

  auto terminal = FakeTerminal::terminal({}, {std::unexpected(std::string("read from the terminal: EIO"))});
  auto typed = read_login_password(terminal);
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().display(),
            "configuration error: could not read password: read from the terminal: EIO");
}

}  // namespace
}  // namespace korvella::session
