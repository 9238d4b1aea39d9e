/*
 * Checks what project, section and workflow command lines turn into, and which combinations the
 * grammar turns away. Most lines are parsed with args_of and compared field by field; the refused
 * ones go through parse_cli so that the exit code and error text can be read. Two rules reach
 * beyond a single option: --color may not be joined with the global --content-file, and removing a
 * section needs exactly one destination for what it held.
 */
#include "cli/commands/project/project_commands.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "cli/command_tree.hpp"
#include "cli/global_args.hpp"
#include "support/parse_run.hpp"

namespace korvella::cli {
namespace {

using testing::args_of;
using testing::parse_cli;
using testing::ParseRun;

TEST(ProjectCommands, RecordsCarryWhatWasTyped) {
  // The id alone is enough to parse, with both optional fields left empty.
  const auto bare = args_of<ProjectSetArgs>({"project", "set", "p1"});
  EXPECT_EQ(bare.id, "p1");
  EXPECT_FALSE(bare.task_key_prefix || bare.color);
  // An empty prefix is given (task keys off), unlike an absent one.
  EXPECT_EQ(args_of<ProjectSetArgs>({"project", "set", "p1", "--task-key-prefix", ""}).task_key_prefix, "");
  EXPECT_EQ(args_of<ProjectSetArgs>({"project", "set", "p1", "--color", "sky"}).color, "sky");

  EXPECT_EQ(args_of<ProjectAddArgs>({"project", "add", "--task-key-prefix", "WI"}).task_key_prefix, "WI");
  EXPECT_FALSE(args_of<ProjectAddArgs>({"project", "add"}).task_key_prefix);
  // Ids keep their typed order and repeats are not dropped, so code using this list has to cope
  // with "c" appearing twice.
  EXPECT_EQ(args_of<ProjectReorderArgs>({"project", "reorder", "c", "a", "c"}).project_ids,
            (std::vector<std::string>{"c", "a", "c"}));
  // The id is neither trimmed nor checked for its format.
  EXPECT_EQ(args_of<ProjectIdArgs>({"project", "rm", " not a uuid "}).id, " not a uuid ");
  EXPECT_EQ(args_of<NameListArgs>({"project", "list", "--sort", "name"}).sort, NameSort::name);

  // The first word is the project and all later ones are sections: p1, then {s2, s1}.
  const auto reorder = args_of<ProjectSectionReorderArgs>({"project", "section", "reorder", "p1", "s2", "s1"});
  EXPECT_EQ(reorder.project_id, "p1");
  EXPECT_EQ(reorder.section_ids, (std::vector<std::string>{"s2", "s1"}));

  // Exactly one of the two choices must be typed. Each of these two lines gives one and leaves the
  // other field unset; giving both or neither is refused further down.
  const auto general = args_of<ProjectSectionRmArgs>({"project", "section", "rm", "p1", "s1", "--to-general"});
  EXPECT_TRUE(general.to_general);
  EXPECT_FALSE(general.move_to);
  const auto moved = args_of<ProjectSectionRmArgs>({"project", "section", "rm", "p1", "s1", "--move-to", "s2"});
  EXPECT_FALSE(moved.to_general);
  EXPECT_EQ(moved.move_to, "s2");

  const auto set = args_of<ProjectSectionSetArgs>({"project", "section", "set", "p1", "s1"});
  EXPECT_EQ(set.section_id, "s1");
  EXPECT_EQ(args_of<ProjectRefArgs>({"project", "workflow", "set", "p1"}).project_id, "p1");
}

TEST(ProjectCommands, ColorConflictsWithTheContentFileWhereverItIsTyped) {
  // The content file is a global option and may come before the command, so the conflict has to be
  // found from both places. The first word of the line, printed on failure, tells which order
  // broke.
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{"project", "set", "p1", "--color", "sky", "--content-file", "f"},
        std::vector<std::string>{"--content-file", "f", "project", "set", "p1", "--color", "sky"}}) {
    const ParseRun r = parse_cli(line);
    ASSERT_FALSE(r.parsed()) << line[0];
    EXPECT_EQ(r.exit_code(), 2);
    // The error must name the option, so that the user can see what clashes.
    EXPECT_NE(r.err.find("--color"), std::string::npos) << r.err;
  }
  // Without --color the same line parses, which shows that the pair caused the failures above. The
  // path ends up in the globals, not in the command's own record.
  const ParseRun content_only = parse_cli({"--content-file", "f", "project", "set", "p1"});
  ASSERT_TRUE(content_only.parsed()) << content_only.err;
  EXPECT_EQ(content_only.cli().globals.content_file, std::filesystem::path("f"));
}

TEST(ProjectCommands, UsageErrorsExitWithTwo) {
  // Bare group names fail because a subcommand is required. Reordering needs at least one section
  // after the project, while "rm" takes a single project id, so "p2" is one word too many.
  const std::vector<std::vector<std::string>> lines = {
      {"project"},
      {"project", "workflow"},
      {"project", "section"},
      {"project", "set"},
      {"project", "rm"},
      {"project", "reorder"},
      {"project", "add", "Website"},  // a name never comes from the command line
      {"project", "list", "--sort", "Name"},
      {"project", "section", "set", "p1"},
      {"project", "section", "reorder", "p1"},
      {"project", "section", "rm", "p1", "s1"},
      {"project", "section", "rm", "p1", "s1", "--to-general", "--move-to", "s2"},
      {"project", "workflow", "list"},
      {"project", "rm", "p1", "p2"},
  };
  for (const auto& line : lines) {
    const ParseRun r = parse_cli(line);
    ASSERT_FALSE(r.parsed()) << fmt::format("{}", fmt::join(line, " "));
    EXPECT_EQ(r.exit_code(), 2) << fmt::format("{}", fmt::join(line, " "));
  }
}

TEST(ProjectCommands, SectionRemovalNamesBothChoicesWhenNeitherIsGiven) {
  const ParseRun r = parse_cli({"project", "section", "rm", "p1", "s1"});
  ASSERT_FALSE(r.parsed());
  // Pins the exact wording, including the placeholder and the bar between the choices, so changing
  // either option's name or order means changing this text.
  EXPECT_NE(r.err.find("--move-to <SECTION_ID> | --to-general"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace korvella::cli
