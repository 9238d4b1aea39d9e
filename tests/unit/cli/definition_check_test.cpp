#include "cli/definition_check.hpp"

#include <gtest/gtest.h>

#include "cli/command_tree.hpp"
#include "support/test_command_tree.hpp"

namespace korvella::cli {
namespace {

ExitResult noop(const GlobalArgs&, const ParsedCommand&) { return 0; }

TEST(DefinitionCheck, TheProgramsTreeIsSound) {
  EXPECT_EQ(definition_problems(define_cli()), std::vector<std::string>{});
  EXPECT_EQ(definition_problems(testing::test_command_tree()), std::vector<std::string>{});
}

TEST(DefinitionCheck, FindsFaultsInABrokenTree) {
  CommandSpec root = define_cli();
  root.subcommands = {
      {.name = "leaf"},  // no handler
      {.name = "group",
       .args = {{.id = "x", .positional = true}},
       .subcommands = {{.name = "a", .handler = &noop}, {.name = "b", .aliases = {"a"}, .handler = &noop}},
       .handler = &noop},
      {.name = "args",
       .args = {{.id = "n", .kind = ArgKind::i32, .default_value = "0x1"},
                {.id = "c", .conflicts_with = {"missing"}},
                {.id = "c", .kind = ArgKind::flag},
                {.id = "rest", .positional = true, .repeatable = true},
                {.id = "after", .positional = true},
                {.id = "short", .kind = ArgKind::flag, .short_name = 'y'}},
       .handler = &noop},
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
      "subcommand name `help` twice",
  };
  for (const std::string& fragment : expected_fragments) {
    bool found = false;
    for (const std::string& p : problems) found = found || p.find(fragment) != std::string::npos;
    EXPECT_TRUE(found) << fragment;
  }
}

TEST(ParsedCommandDeathTest, AReaderAskingForAnUndeclaredOrMistypedFieldStops) {
  ParsedCommand command;
  command.set(ArgSpec{.id = "count", .kind = ArgKind::i32}, std::int64_t{3});
  EXPECT_EQ(command.i32("count"), 3);
  EXPECT_DEATH((void)command.text("count"), "Mismatch between definition and access of `count`");
  EXPECT_DEATH((void)command.flag("other"), "Mismatch between definition and access of `other`");
}

}  // namespace
}  // namespace korvella::cli
