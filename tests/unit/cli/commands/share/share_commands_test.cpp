/*
 * Covers the share command tree, its invite and link records, and the reading of an invite token.
 * Command lines go through parse_cli into records, where roles become enum values and ids stay as
 * text. The token test calls read_invite_token directly with fake terminals that count their
 * reads, so it can show which source was used as well as what came back. A token given as an
 * argument wins over piped or typed input, and blank input from any source ends in the same error.
 */
#include "cli/commands/share/share_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cli/command_tree.hpp"
#include "cli/commands/share/share_invite_commands.hpp"
#include "cli/commands/share/share_link_commands.hpp"
#include "cli/commands/share/share_listing_commands.hpp"
#include "support/fake_terminal.hpp"
#include "support/parse_run.hpp"

namespace korvella::cli {
namespace {

using testing::parse_cli;
using testing::ParseRun;
using testing_support::FakeTerminal;

TEST(ShareCommands, SubcommandsAreListedInHelpOrder) {
  // The names collected below may view text owned by this object, so it has to stay alive until
  // they are compared.
  const CommandSpec share = define_share();
  std::vector<std::string_view> names;
  for (const CommandSpec& sub : share.subcommands) names.push_back(sub.name);
  // Whatever topics are joined, each keeps its place.
  std::vector<std::string_view> order = {"grants", "task",    "project", "calendar", "role", "revoke",
                                         "accept", "block",   "unblock", "blocks",   "link", "invite"};
  // Drops from the expected list the names that are not defined, so a missing subcommand passes
  // but a misplaced one does not. A subcommand absent from the expected list fails the comparison.
  std::erase_if(order, [&](std::string_view n) { return std::find(names.begin(), names.end(), n) == names.end(); });
  EXPECT_EQ(names, order);
  // Guards against an empty pass: with no subcommands at all, both lists would be empty and equal.
  EXPECT_GE(names.size(), 8u);
}

TEST(ShareCommands, RolesDefaultToViewerAndMatchExactly) {
  ParseRun r = parse_cli({"share", "invite", "create", "t1", "ivan@example.com"});
  ASSERT_TRUE(r.parsed()) << r.err;
  const auto& create = r.command().args<ShareInviteCreateArgs>();
  EXPECT_EQ(create.role, ShareRoleArg::viewer);
  EXPECT_FALSE(create.expires_at);
  EXPECT_FALSE(create.origin);
  r = parse_cli(
      {"share", "invite", "create", "--role", "editor", "t1", "ivan@example.com", "--email", "me@x.example"});
  ASSERT_TRUE(r.parsed()) << r.err;
  EXPECT_EQ(r.command().args<ShareInviteCreateArgs>().role, ShareRoleArg::editor);
  // The invitee is the second positional argument. The --email value is a different address and
  // must not overwrite it.
  EXPECT_EQ(r.command().args<ShareInviteCreateArgs>().invitee_email, "ivan@example.com");
  // The first two differ from a valid role just in case, and "owner" is not a role that can be
  // given here.
  for (const char* role : {"Editor", "EDITOR", "owner"}) {
    r = parse_cli({"share", "invite", "create", "t1", "i@x.example", "--role", role});
    EXPECT_FALSE(r.parsed()) << role;
  }
}

TEST(ShareCommands, LinkArgumentsAndTheKeyThatIsNeverOne) {
  ParseRun r = parse_cli({"share", "link", "create", "--max-views=-1", "t1"});
  ASSERT_TRUE(r.parsed()) << r.err;
  // -1 is carried through unchanged; the grammar limits the number to 32 bits but not to positive
  // values.
  EXPECT_EQ(r.command().args<ShareLinkCreateArgs>().max_views, -1);
  EXPECT_EQ(r.command().args<ShareLinkCreateArgs>().task_id, "t1");
  r = parse_cli({"share", "link", "read", "tok"});
  ASSERT_TRUE(r.parsed()) << r.err;
  EXPECT_EQ(r.command().args<ShareLinkReadArgs>().token, "tok");
  // The first line adds a key after the token and is refused, so the key cannot be passed this
  // way. "shared members" without --kind fails too, while the same command with a kind parses
  // below.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"share", "link", "read", "tok", "key"},
        {"share", "link", "create", "t1", "--max-views", "2147483648"},
        {"share", "link", "create", "t1", "--max-views", "1.5"},
        {"share", "link"},
        {"shared", "members", "t1"},
        {"shared", "members", "--kind", "Task", "t1"},
        {"share", "calendar", "c1"},
        {"share", "calendar", "c1", "k@x.example", "--role", "viewer"},
        {"share", "blocks", "extra"}}) {
    r = parse_cli(args);
    EXPECT_FALSE(r.parsed()) << args.back();
    if (!r.parsed()) {
      EXPECT_EQ(r.exit_code(), 2) << args.back();
    }
  }
  r = parse_cli({"shared", "members", "p1", "--kind", "project"});
  ASSERT_TRUE(r.parsed()) << r.err;
  EXPECT_EQ(r.command().args<SharedMembersArgs>().kind, ResourceKindArg::project);
}

TEST(InviteToken, TheTokenMayStayOffTheCommandLineAndIsNeverEchoed) {
  FakeTerminal unused = FakeTerminal::pipe(std::optional<std::string>("ignored"));
  auto token = read_invite_token(std::string("given"), unused);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->view(), "given");
  // The given token is returned without touching stdin, although text was waiting there.
  EXPECT_EQ(unused.pipe_reads(), 0);

  FakeTerminal piped = FakeTerminal::pipe(std::optional<std::string>("  tok/en \nsecond line\n"));
  token = read_invite_token(std::nullopt, piped);
  ASSERT_TRUE(token) << token.error().display();
  // Only the first line of the pipe is used, with the spaces around it removed.
  EXPECT_EQ(token->view(), "tok/en");

  FakeTerminal typed = FakeTerminal::terminal({}, {std::string("typed-token")});
  token = read_invite_token(std::nullopt, typed);
  ASSERT_TRUE(token) << token.error().display();
  EXPECT_EQ(token->view(), "typed-token");
  EXPECT_EQ(typed.lines_read(), 0);  // only the hidden read, with echo off

  const std::string missing =
      "configuration error: an invite token is required: pass it, pipe it on stdin, or type it at the prompt";
  // A blank line, no piped input and an empty typed answer all count as missing. The loop copies
  // each terminal because elements of an initializer list are const, and reading changes the
  // terminal.
  for (FakeTerminal empty : {FakeTerminal::pipe(std::optional<std::string>(" \n")),
                             FakeTerminal::pipe(std::optional<std::string>()),
                             FakeTerminal::terminal({}, {std::string("")})}) {
    token = read_invite_token(std::nullopt, empty);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().display(), missing);
  }
  // A blank argument is an error at once and does not fall back to the pipe, which would have
  // supplied "ignored".
  EXPECT_EQ(read_invite_token(std::string(" "), unused).error().display(), missing);
}

}  // namespace
}  // namespace korvella::cli
