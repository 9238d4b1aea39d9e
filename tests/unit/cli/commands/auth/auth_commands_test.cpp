/*
 * Checks the auth commands on the tree from define_cli, including the top-level shortcuts and the
 * aliases that lead to the same handlers. Lines are parsed and the selected spec is examined for
 * its handler and run mode, without running the command. Other tests read the typed arguments, the
 * refusals and the help text, where the alternative spellings must stay out of the listings.
 */
#include "cli/commands/auth/auth_commands.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/command_line.hpp"
#include "cli/command_tree.hpp"
#include "cli/definition_check.hpp"
#include "cli/parsed_command.hpp"
#include "support/parse_run.hpp"

namespace korvella::cli {
namespace {

using testing::parse_cli;
using testing::ParseRun;

TEST(AuthCommands, TheTreeIsSound) {
  EXPECT_EQ(definition_problems(define_cli()), std::vector<std::string>{});
}

TEST(AuthCommands, AliasesAndHiddenCommandsRunTheSameHandlers) {
  const std::vector<std::pair<std::vector<std::string>, CommandHandler>> cases = {
      {{"auth", "login"}, &run_auth_login},
      {{"login"}, &run_auth_login},
      {{"auth", "logout"}, &run_auth_logout},
      {{"logout", "--purge"}, &run_auth_logout},
      {{"auth", "status"}, &run_auth_status},
      {{"auth", "whoami"}, &run_auth_status},
      {{"whoami"}, &run_auth_status},
      {{"auth", "use", "a@x"}, &run_auth_use},
      {{"auth", "switch", "a@x"}, &run_auth_use},
  };
  for (const auto& [line, handler] : cases) {
    ParseRun r = parse_cli(line);
    ASSERT_TRUE(r.parsed()) << line.back() << ": " << r.err;
    // Only the function pointers are compared; the handler is not called, so no login or logout
    // starts.
    EXPECT_TRUE(r.command().spec()->handler == handler) << line.back();
  }
  // The two that only touch the credential store run without the command runtime.
  EXPECT_EQ(parse_cli({"auth", "use", "a@x"}).command().spec()->run_mode, RunMode::direct);
  // This goes through the top-level shortcut, so it shows that logout is direct there too.
  EXPECT_EQ(parse_cli({"logout"}).command().spec()->run_mode, RunMode::direct);
  EXPECT_EQ(parse_cli({"auth", "status"}).command().spec()->run_mode, RunMode::runtime);
}

TEST(AuthCommands, PurgeAndEmailValues) {
  EXPECT_FALSE(parse_cli({"auth", "logout"}).command().args<AuthLogoutArgs>().purge);
  EXPECT_TRUE(parse_cli({"auth", "logout", "--purge"}).command().args<AuthLogoutArgs>().purge);
  EXPECT_TRUE(parse_cli({"logout", "--purge"}).command().args<AuthLogoutArgs>().purge);
  // The surrounding spaces survive, so parsing neither trims nor checks the email.
  EXPECT_EQ(parse_cli({"auth", "use", " a@x "}).command().args<AuthUseArgs>().email, " a@x ");
}

TEST(AuthCommands, UsageErrorsExitWithTwo) {
  // Besides missing and surplus words, the list covers a value given to a plain flag: --purge is
  // accepted, --purge=yes is not.
  const std::vector<std::vector<std::string>> lines = {
      {"auth"},
      {"auth", "nope"},
      {"auth", "use"},
      {"auth", "login", "x"},
      {"auth", "status", "x"},
      {"whoami", "x"},
      {"auth", "use", "a", "b"},
      {"auth", "logout", "--purge=yes"},
      {"auth", "use", "a@x", "--email", "b@x"},  // the positional holds the name email
  };
  for (const auto& line : lines) {
    ParseRun r = parse_cli(line);
    ASSERT_FALSE(r.parsed()) << line.back();
    EXPECT_EQ(r.exit_code(), 2) << line.back();
  }
  // The message for a missing positional must name it, so the user can tell what to add.
  EXPECT_NE(parse_cli({"auth", "use"}).err.find("EMAIL"), std::string::npos);
}

TEST(AuthCommands, HelpListsTheSubcommandsInOrderWithoutAliases) {
  const std::string help = parse_cli({"auth", "--help"}).out;
  std::size_t last = 0;
  for (std::string_view item :
       {"login", "Log in. Prompts for the email", "logout", "Clear the cached session token.", "status",
        "Show the current account, API URL, and session status (no secrets)", "use",
        "Switch the DEFAULT account"}) {
    // Each search starts where the previous item was found, which turns a presence check into an
    // order check.
    const std::size_t at = help.find(item, last);
    ASSERT_NE(at, std::string::npos) << item << "\n" << help;
    last = at;
  }
  // Both words parse as subcommands of auth, yet its help must not mention them anywhere.
  EXPECT_EQ(help.find("whoami"), std::string::npos);
  EXPECT_EQ(help.find("switch"), std::string::npos);

  const std::string root = parse_cli({"--help"}).out;
  EXPECT_NE(root.find("Account auth: `login` / `logout` / `status`"), std::string::npos);
  // The newline and two spaces tie the match to the start of a listing entry. A bare "login" would
  // also hit the auth summary checked just above, which contains that word.
  for (std::string_view hidden : {"\n  login", "\n  logout", "\n  whoami"})
    EXPECT_EQ(root.find(hidden), std::string::npos) << hidden;

  EXPECT_NE(parse_cli({"auth", "logout", "-h"})
                .out.find("Also remove the stored account password and forget the saved account"),
            std::string::npos);
  // The shortcut has its own wording for --purge, different from that of "auth logout", although
  // both run the same handler and fill the same argument struct.
  EXPECT_NE(parse_cli({"logout", "-h"}).out.find("Also remove the account password from the OS keychain"),
            std::string::npos);
  EXPECT_NE(parse_cli({"auth", "use", "-h"})
                .out.find("The account email to make current (must already have run `auth login`)"),
            std::string::npos);
}

}  // namespace
}  // namespace korvella::cli
