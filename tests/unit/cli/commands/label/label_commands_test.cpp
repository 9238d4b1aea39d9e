/*
 * Feeds label command lines to the parser and checks both outcomes: the argument record a valid
 * line yields and the exit code a bad one gives. Valid lines go through args_of, which is told the
 * expected record type; bad ones go through parse_cli, whose ParseRun is asked for parsed() before
 * exit_code(). Ids are compared as raw text, so judging what they mean is left to code that runs
 * after parsing.
 */
#include "cli/commands/label/label_commands.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "cli/command_tree.hpp"
#include "support/parse_run.hpp"

namespace korvella::cli {
namespace {

using testing::args_of;
using testing::parse_cli;
using testing::ParseRun;

TEST(LabelCommands, ScopesAndIdsAreCarriedAsTyped) {
  const auto bare = args_of<LabelListArgs>({"label", "list"});
  EXPECT_FALSE(bare.sort || bare.org || bare.project);
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{"label", "list", "--org", "o1", "--project", "p1"},
        std::vector<std::string>{"label", "list", "--project", "p1", "--org", "o1"}}) {
    // Both orders must fill the record alike, so neither option depends on the other having been
    // read first.
    const auto scoped = args_of<LabelListArgs>(line);
    EXPECT_EQ(scoped.org, "o1");
    EXPECT_EQ(scoped.project, "p1");
  }
  EXPECT_EQ(args_of<LabelListArgs>({"label", "list", "--sort", "name"}).sort, NameSort::name);
  // The spaces around l1 survive: the parser does not trim ids.
  EXPECT_EQ(args_of<LabelIdArgs>({"label", "rm", " l1 "}).id, " l1 ");
  const auto add = args_of<LabelAddArgs>({"label", "add"});
  EXPECT_FALSE(add.org || add.project);
  // The handlers, not the grammar, refuse an organization merge and a self-merge.
  const auto merge = args_of<LabelMergeArgs>({"label", "merge", "a", "a", "--org", "o1"});
  EXPECT_EQ(merge.source_id, "a");
  EXPECT_EQ(merge.target_id, "a");
  EXPECT_EQ(merge.org, "o1");
}

TEST(LabelCommands, UsageErrorsExitWithTwo) {
  // A project without its organization is refused, and sort values match by exact case, so "Name"
  // fails where "name" parses above. The last line fails because --org has no value.
  const std::vector<std::vector<std::string>> lines = {
      {"label"},
      {"label", "list", "--project", "p1"},
      {"label", "rm", "l1", "--project", "p1"},
      {"label", "list", "--sort", "title"},
      {"label", "list", "--sort", "Name"},
      {"label", "add", "urgent"},  // a name never comes from the command line
      {"label", "set"},
      {"label", "merge", "a"},
      {"label", "list", "--org"},
  };
  for (const auto& line : lines) {
    const ParseRun r = parse_cli(line);
    ASSERT_FALSE(r.parsed()) << fmt::format("{}", fmt::join(line, " "));
    EXPECT_EQ(r.exit_code(), 2) << fmt::format("{}", fmt::join(line, " "));
  }
}

}  // namespace
}  // namespace korvella::cli
