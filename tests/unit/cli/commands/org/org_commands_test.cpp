/*
 * Parses organization command lines and checks the records they fill: roles, ids, avatar options
 * and seat counts. One ParseRun variable is often reassigned from line to line, so each record is
 * read before the next parse replaces it. Values pass with little checking beyond their type, and
 * a final table lists the lines the grammar itself refuses with exit code 2.
 */
#include "cli/commands/org/org_commands.hpp"

#include <gtest/gtest.h>

#include "cli/command_tree.hpp"
#include "support/parse_run.hpp"

namespace korvella::cli {
namespace {

using testing::parse_cli;
using testing::ParseRun;

TEST(OrgCommands, RolesDefaultToMemberAndAreCarriedAsTyped) {
  // This line says "orgs" and the later ones "org"; both spellings reach the same group of
  // commands. No --role is typed, so "member" comes from the default.
  ParseRun r = parse_cli({"orgs", "member", "add", "o1", "--email", "a@b"});
  ASSERT_TRUE(r.parsed()) << r.err;
  EXPECT_EQ(r.command().args<OrgMemberAddArgs>().role, "member");
  r = parse_cli({"org", "invite", "create", "o1", "--email", "a@b", "--role", "owner"});
  ASSERT_TRUE(r.parsed()) << r.err;
  EXPECT_EQ(r.command().args<OrgInviteCreateArgs>().role, "owner");
  EXPECT_FALSE(r.command().args<OrgInviteCreateArgs>().expires);
  // Positions decide which id is which.
  r = parse_cli({"org", "member", "rm", "--no-rotate", "u1", "o1"});
  ASSERT_TRUE(r.parsed()) << r.err;
  // The first id typed lands in id, even though "u1" looks like a user. The flag ahead of the ids
  // does not shift their positions.
  EXPECT_EQ(r.command().args<OrgMemberRmArgs>().id, "u1");
  EXPECT_EQ(r.command().args<OrgMemberRmArgs>().user_id, "o1");
  EXPECT_TRUE(r.command().args<OrgMemberRmArgs>().no_rotate);
}

TEST(OrgCommands, AvatarFlagsAllReachTheRecord) {
  ParseRun r = parse_cli({"org", "avatar", "o1", "--clear", "--color", "teal"});
  ASSERT_TRUE(r.parsed()) << r.err;
  // The record may live inside r, so r stays in a named variable and is not reassigned while args
  // is in use.
  const auto& args = r.command().args<OrgAvatarArgs>();
  EXPECT_TRUE(args.clear);
  EXPECT_EQ(args.color, "teal");
  EXPECT_FALSE(args.glyph);
}

TEST(OrgCommands, SeatCountsOverTheSigned32BitRange) {
  // 2147483647 is the largest signed 32-bit value; one more is a usage error in the table below.
  ParseRun r = parse_cli({"org", "billing", "seats", "o1", "--seats", "2147483647"});
  ASSERT_TRUE(r.parsed()) << r.err;
  EXPECT_EQ(r.command().args<OrgSeatsArgs>().seats, 2147483647);
  // A negative count parses, so the grammar checks the width of the number but not its sign.
  // Joining it with = makes -2 plainly the option's value.
  r = parse_cli({"org", "billing", "seats", "o1", "--seats=-2"});
  ASSERT_TRUE(r.parsed()) << r.err;
  EXPECT_EQ(r.command().args<OrgSeatsArgs>().seats, -2);
  r = parse_cli({"org", "billing", "checkout", "o1"});
  ASSERT_TRUE(r.parsed()) << r.err;
  // Here seats may be absent, whereas "billing seats" without --seats is a usage error.
  EXPECT_FALSE(r.command().args<OrgOptionalSeatsArgs>().seats);
}

TEST(OrgCommands, UsageErrors) {
  // Names and tokens are content, never arguments; required options; exact names.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"org", "add", "Acme"}, {"org", "invite", "claim", "tok"},
        {"org", "directory", "o1"}, {"org", "member", "role", "o1", "u1"}, {"org", "billing", "seats", "o1"},
        {"org", "billing", "seats", "o1", "--seats", "2147483648"}, {"org", "billing", "seats", "o1", "--seats", "3.5"},
        {"org", "billing", "portal", "o1", "--seats", "2"}, {"org", "Get", "o1"}, {"org", "invite", "revoke", "i1"}}) {
    ParseRun r = parse_cli(args);
    // The messages read args[1] and args[2], so a line added to this table needs at least three
    // words. EXPECT lets the loop go on after a line that wrongly parses, and the check below then
    // skips its exit code.
    EXPECT_FALSE(r.parsed()) << args[1] << " " << args[2];
    if (!r.parsed()) {
      EXPECT_EQ(r.exit_code(), 2) << args[1] << " " << args[2];
    }
  }
}

}  // namespace
}  // namespace korvella::cli
