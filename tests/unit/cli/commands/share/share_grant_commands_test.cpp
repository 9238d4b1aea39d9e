/*
 * Checks the commands that grant, change and revoke access, by parsing lines and reading the
 * records. The grammar settles roles and the number of arguments, while the choice between a
 * member's email and an agent is left open for later code. Refused lines must exit with code 2.
 */
#include "cli/commands/share/share_grant_commands.hpp"

#include <gtest/gtest.h>

#include "cli/command_tree.hpp"
#include "support/parse_run.hpp"

namespace korvella::cli {
namespace {

using testing::parse_cli;
using testing::ParseRun;

TEST(ShareGrantCommands, TheGranteeArgumentsAreBothOptionalAndTheRoleDefaultsToViewer) {
  ParseRun r = parse_cli({"share", "task", "t1"});
  ASSERT_TRUE(r.parsed()) << r.err;
  // This may refer into r, so it must not be used after r is assigned again below.
  const auto& task = r.command().args<ShareTaskArgs>();
  EXPECT_EQ(task.task_id, "t1");
  EXPECT_FALSE(task.member_email);
  EXPECT_FALSE(task.member_agent);
  EXPECT_EQ(task.role, ShareRoleArg::viewer);

  // Both parse: the handler, not the grammar, refuses the pair.
  r = parse_cli({"share", "project", "p1", "m@x.example", "--member-agent", "a1", "--role", "editor",
                 "--email", "me@x.example"});
  ASSERT_TRUE(r.parsed()) << r.err;
  const auto& project = r.command().args<ShareProjectArgs>();
  // The positional address is the member; the one after --email is kept apart from it.
  EXPECT_EQ(project.member_email, "m@x.example");
  EXPECT_EQ(project.member_agent, "a1");
  EXPECT_EQ(project.role, ShareRoleArg::editor);
}

TEST(ShareGrantCommands, UsageErrorsExitWithTwo) {
  // A role is required for "share role", must match in case, and may be given once. "revoke" takes
  // exactly one grant, so none and two both fail.
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{"share", "role", "g1"}, {"share", "role", "g1", "Editor"},
        {"share", "task", "t1", "--role", "owner"}, {"share", "task", "t1", "--role", "viewer", "--role", "editor"},
        {"share", "revoke"}, {"share", "revoke", "g1", "g2"}}) {
    const ParseRun r = parse_cli(line);
    ASSERT_FALSE(r.parsed()) << line.back();
    EXPECT_EQ(r.exit_code(), 2) << line.back();
  }
  // The same command with a valid role parses, so the first two refusals come from the role word
  // and not from the command.
  const ParseRun r = parse_cli({"share", "role", "g1", "commenter"});
  ASSERT_TRUE(r.parsed()) << r.err;
  EXPECT_EQ(r.command().args<ShareRoleArgs>().role, ShareRoleArg::commenter);
}

}  // namespace
}  // namespace korvella::cli
