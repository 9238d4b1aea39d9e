/*
 * Feeds account command lines through parse_cli and inspects the ParseRun that comes back. A line
 * that parses is judged by its command path and its typed argument struct, a refused one by its
 * exit code, and a help request by the text in out. The tests stop at the parse result and call no
 * handler themselves.
 */
#include "cli/commands/account/account_commands.hpp"

#include <gtest/gtest.h>

#include "cli/command_tree.hpp"
#include "support/parse_run.hpp"

namespace korvella::cli {
namespace {

using testing::parse_cli;
using testing::ParseRun;

TEST(AccountCommands, EachSubcommandParsesToItsOwnPath) {
  // inbound-policy is left out because it does not parse without a value; the usage errors below
  // cover that case.
  for (std::string_view name : {"plan", "profile", "set-display-name", "delete"}) {
    ParseRun r = parse_cli({"account", std::string(name)});
    ASSERT_TRUE(r.parsed()) << name << ": " << r.err;
    EXPECT_EQ(r.command().path(), (std::vector<std::string>{"account", std::string(name)}));
  }
}

TEST(AccountCommands, ClearFlagAndPolicyValues) {
  EXPECT_FALSE(parse_cli({"account", "set-display-name"}).command().args<AccountSetDisplayNameArgs>().clear);
  EXPECT_TRUE(parse_cli({"account", "set-display-name", "--clear"})
                  .command()
                  .args<AccountSetDisplayNameArgs>()
                  .clear);

  EXPECT_EQ(
      parse_cli({"account", "inbound-policy", "anyone"}).command().args<AccountInboundPolicyArgs>().policy,
      InboundPolicyArg::anyone);
  // The value is typed with a hyphen while the enumerator has an underscore; typing known_contacts
  // is a usage error.
  EXPECT_EQ(parse_cli({"account", "inbound-policy", "known-contacts"})
                .command()
                .args<AccountInboundPolicyArgs>()
                .policy,
            InboundPolicyArg::known_contacts);
}

TEST(AccountCommands, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> lines = {
      {"account"},
      {"account", "nope"},
      {"account", "inbound-policy"},
      {"account", "inbound-policy", "Known-Contacts"},
      {"account", "inbound-policy", "known_contacts"},
      {"account", "inbound-policy", "anyone", "known-contacts"},
      {"account", "plan", "extra"},
      {"account", "delete", "now"},
      {"account", "set-display-name", "New name"},  // never from argv
  };
  for (const auto& line : lines) {
    ParseRun r = parse_cli(line);
    // ASSERT leaves the whole test at the first line that parses, so the lines after it go
    // untried. The label is only the last word typed.
    ASSERT_FALSE(r.parsed()) << line.back();
    EXPECT_EQ(r.exit_code(), 2) << line.back();
  }
}

TEST(AccountCommands, HelpListsTheSubcommandsInOrderWithTheirTexts) {
  const std::string help = parse_cli({"account", "--help"}).out;
  std::size_t last = 0;
  for (std::string_view item :
       {"plan", "Account tier + quota usage (plaintext metadata)", "profile", "set-display-name",
        "inbound-policy", "Set who may share a resource WITH you: `anyone` (default) or `known-contacts`",
        "delete", "Permanently delete your account and ALL of your data."}) {
    // Searching from the previous hit is what checks the order: an item printed only before its
    // predecessor gives npos.
    const std::size_t at = help.find(item, last);
    ASSERT_NE(at, std::string::npos) << item << "\n" << help;
    last = at;
  }
  const std::string policy = parse_cli({"account", "inbound-policy", "--help"}).out;
  // The padding is part of the match: "anyone:" plus nine spaces and "known-contacts:" plus one
  // are both 16 characters, so the two descriptions line up.
  EXPECT_NE(
      policy.find("- anyone:         Any Korvella account may share a resource with you (the open default)"),
      std::string::npos)
      << policy;
  EXPECT_NE(policy.find("- known-contacts: Only accounts you already collaborate with may share with you"),
            std::string::npos);
  EXPECT_NE(parse_cli({"account", "set-display-name", "-h"})
                .out.find("Clear the chosen name (the effective name falls back to the email local-part)"),
            std::string::npos);
}

}  // namespace
}  // namespace korvella::cli
