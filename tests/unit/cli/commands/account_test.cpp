/*
 * Tests define_account apart from the real handlers by hanging it, with stub handlers, on the tree
 * from define_cli. Command lines are parsed against that tree, and handler_code then calls the
 * handler the parse selected, so the number it returns tells which field of the handler set was
 * wired to the subcommand. Values are read by name with flag and through inbound_policy_arg. The
 * remaining tests cover refused lines and help text on the same shared tree.
 */
#include "cli/commands/account.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/command_line.hpp"
#include "cli/command_tree.hpp"
#include "cli/definition_check.hpp"
#include "support/parse_run.hpp"

namespace korvella::cli {
namespace {

// Each handler answers with its own exit code, so a parse shows which one the
// dispatch would run.
template <std::uint8_t Code>
ExitResult answer(const GlobalArgs&, const ParsedCommand&) {
  return Code;
}

// The function-local static is built on the first call and lives until the program ends, so the
// reference stays valid for every parse, and for the spec pointers read from the results. All
// tests share it, hence the const.
const CommandSpec& tree() {
  static const CommandSpec root = [] {
    CommandSpec cli = define_cli();
    // Designated initializers must follow the order in which the fields are declared, so
    // reordering the handler fields means reordering these too.
    cli.subcommands.push_back(define_account({.plan = &answer<11>,
                                              .profile = &answer<12>,
                                              .set_display_name = &answer<13>,
                                              .inbound_policy = &answer<14>,
                                              .delete_account = &answer<15>}));
    return cli;
  }();
  return root;
}

using testing::ParseRun;

ParseRun parse(std::vector<std::string> args) {
  return testing::parse_with(tree(), "0.0.0", std::move(args));
}

// Call this only after a successful parse. The star applies to the ExitResult the handler returns,
// not to the handler, and needs a result that holds a code, which answer provides. A default
// GlobalArgs is enough because answer ignores both parameters.
std::uint8_t handler_code(const ParseRun& run) {
  return *run.command().spec()->handler(GlobalArgs{}, run.command());
}

// Comparing with an empty vector, rather than testing for emptiness, makes a failure print the
// problems found.
TEST(AccountCommands, TheTreeIsSound) { EXPECT_EQ(definition_problems(tree()), std::vector<std::string>{}); }

TEST(AccountCommands, EachSubcommandReachesItsOwnHandler) {
  // The codes must stay distinct for a mix-up to show: with the plan and profile handlers swapped,
  // "account plan" would yield 12 instead of 11.
  const std::vector<std::pair<std::vector<std::string>, std::uint8_t>> cases = {
      {{"account", "plan"}, 11},
      {{"account", "profile"}, 12},
      {{"account", "set-display-name"}, 13},
      {{"account", "inbound-policy", "anyone"}, 14},
      {{"account", "delete"}, 15},  // the confirmation gate is the handler's
  };
  for (const auto& [line, code] : cases) {
    ParseRun r = parse(line);
    ASSERT_TRUE(r.parsed()) << line[1] << ": " << r.err;
    EXPECT_EQ(handler_code(r), code) << line[1];
  }
}

TEST(AccountCommands, ClearFlagAndPolicyValues) {
  EXPECT_FALSE(parse({"account", "set-display-name"}).command().flag("clear"));
  EXPECT_TRUE(parse({"account", "set-display-name", "--clear"}).command().flag("clear"));

  EXPECT_EQ(inbound_policy_arg(parse({"account", "inbound-policy", "anyone"}).command()),
            InboundPolicyArg::anyone);
  EXPECT_EQ(inbound_policy_arg(parse({"account", "inbound-policy", "known-contacts"}).command()),
            InboundPolicyArg::known_contacts);
  // A command that has no policy argument yields nullopt rather than a default policy.
  EXPECT_EQ(inbound_policy_arg(parse({"account", "plan"}).command()), std::nullopt);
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
    ParseRun r = parse(line);
    ASSERT_FALSE(r.parsed()) << line.back();
    // Two is the exit code for a refused command line, far from the stub codes 11 to 15, so the
    // two kinds of result can't be confused.
    EXPECT_EQ(r.exit_code(), 2) << line.back();
  }
}

TEST(AccountCommands, HelpListsTheSubcommandsInOrderWithTheirTexts) {
  const std::string help = parse({"account", "--help"}).out;
  std::size_t last = 0;
  for (std::string_view item :
       {"plan", "Account tier + quota usage (plaintext metadata)", "profile", "set-display-name",
        "inbound-policy", "Set who may share a resource WITH you: `anyone` (default) or `known-contacts`",
        "delete", "Permanently delete your account and ALL of your data."}) {
    // The search resumes at the last hit, so the items must appear in the listed order; other text
    // may stand between them.
    const std::size_t at = help.find(item, last);
    ASSERT_NE(at, std::string::npos) << item << "\n" << help;
    last = at;
  }
  const std::string policy = parse({"account", "inbound-policy", "--help"}).out;
  EXPECT_NE(
      policy.find("- anyone:         Any Korvella account may share a resource with you (the open default)"),
      std::string::npos)
      << policy;
  EXPECT_NE(policy.find("- known-contacts: Only accounts you already collaborate with may share with you"),
            std::string::npos);
  EXPECT_NE(parse({"account", "set-display-name", "-h"})
                .out.find("Clear the chosen name (the effective name falls back to the email local-part)"),
            std::string::npos);
}

}  // namespace
}  // namespace korvella::cli
