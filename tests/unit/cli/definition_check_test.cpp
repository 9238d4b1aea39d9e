/*
 * Checks that definition_problems finds nothing in the program's command tree or the test tree,
 * and that it names each fault planted in a broken one. A final death test checks that
 * ParsedCommand stops the process when its record is read as a type it does not hold.
 */
#include "cli/definition_check.hpp"

#include <gtest/gtest.h>

#include "cli/command_tree.hpp"
#include "cli/parsed_command.hpp"
#include "support/test_command_tree.hpp"

namespace korvella::cli {
namespace {

// The member types matter to the planted faults: plain is not optional although its argument may
// be absent, and maybe is optional although its argument is required.
struct OneArgs {
  std::optional<std::int32_t> n;
  std::optional<std::string> c;
  bool flag = false;
  std::vector<std::string> rest;
  std::optional<std::string> after;
  bool short_flag = false;
  std::string plain;
  std::optional<std::string> maybe;
};
// Serves as the wrong record, both for the stray argument and for the mismatched read in the death
// test.
struct OtherArgs {
  std::optional<std::string> x;
};

ExitResult noop(const GlobalArgs&) { return 0; }
ExitResult run_one(const GlobalArgs&, const OneArgs&) { return 0; }

TEST(DefinitionCheck, TheProgramsTreeIsSound) {
  EXPECT_EQ(definition_problems(define_cli()), std::vector<std::string>{});
  EXPECT_EQ(definition_problems(testing::test_command_tree()), std::vector<std::string>{});
}

TEST(DefinitionCheck, FindsFaultsInABrokenTree) {
  CommandSpec root = define_cli();
  // Replaces the subcommands but keeps the rest of the root. Two of the expected clashes have only
  // one half in this list: the name help and the short option y are already taken before these
  // commands are added.
  root.subcommands = {
      {.name = "leaf"},  // no handler
      {.name = "group",
       .args = {{.id = "x", .field = &OtherArgs::x, .positional = true}},
       .subcommands = {{.name = "a", .handler = &noop}, {.name = "b", .aliases = {"a"}, .handler = &noop}},
       .handler = &noop},
      {.name = "args",
       .args = {{.id = "n", .field = &OneArgs::n, .default_value = "0x1"},
                {.id = "c", .field = &OneArgs::c, .conflicts_with = {"missing"}},
                {.id = "c", .field = &OneArgs::flag},
                {.id = "rest", .field = &OneArgs::rest, .positional = true},
                {.id = "after", .field = &OneArgs::after, .positional = true},
                {.id = "short", .field = &OneArgs::short_flag, .short_name = 'y'},
                {.id = "plain", .field = &OneArgs::plain},
                {.id = "maybe", .field = &OneArgs::maybe, .required = true},
                {.id = "stray", .field = &OtherArgs::x},
                {.id = "unbound"}},
       .handler = &run_one},
      {.name = "help", .handler = &noop},
  };
  const std::vector<std::string> problems = definition_problems(root);
  const std::vector<std::string> expected_fragments = {
      "korvella leaf: a command without a handler",
      "korvella group: a group has no handler",
      "korvella group: a group takes no positional argument",
      "subcommand name `a` twice",
      "`n`: the default value does not parse",
      "unknown argument `missing`",
      "id `c` twice",
      "`after` follows a positional list",
      "option -y twice",
      "`plain`: may be absent, so its member must be optional",
      "`maybe`: never absent, so its member is a plain value, not an optional",
      "`stray`: fills a member of another record than the command's",
      "`unbound`: not bound to a record member",
      "subcommand name `help` twice",
  };
  for (const std::string& fragment : expected_fragments) {
    // Each fragment only has to occur somewhere, so further problems or another order do not fail
    // the test.
    bool found = false;
    for (const std::string& p : problems) found = found || p.find(fragment) != std::string::npos;
    EXPECT_TRUE(found) << fragment;
  }
}

TEST(ParsedCommandDeathTest, ReadingTheRecordAsAnotherTypeStops) {
  OneArgs one;
  one.n = 3;
  // The command holds a OneArgs record, so the first read succeeds and the second must end the
  // process.
  const ParsedCommand command(nullptr, {"one"}, one);
  EXPECT_EQ(command.args<OneArgs>().n, 3);
  // The statement runs in a child process, so the abort does not take the test program down; the
  // text is matched against the child's stderr.
  EXPECT_DEATH((void)command.args<OtherArgs>(), "Mismatch between definition and access of");
}

}  // namespace
}  // namespace korvella::cli
