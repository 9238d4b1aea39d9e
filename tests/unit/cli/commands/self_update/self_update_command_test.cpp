/*
 * Checks the fields of the self-update command, what its help shows, and which commands skip the
 * update notice. The first two parts parse real command lines; the last builds ParsedCommand
 * values by hand, so it tests the decision apart from the parser.
 */
#include "cli/commands/self_update/self_update_command.hpp"

#include <gtest/gtest.h>

#include "cli/command_tree.hpp"
#include "cli/entry.hpp"
#include "support/parse_run.hpp"

namespace korvella::cli {
namespace {

using testing::parse_cli;
using testing::ParseRun;

TEST(SelfUpdateCommand, ReadsItsFourFields) {
  // The record is copied because the ParseRun is a temporary that ends with this statement; a
  // reference into it could dangle.
  const SelfUpdateArgs bare = parse_cli({"self-update"}).command().args<SelfUpdateArgs>();
  EXPECT_FALSE(bare.check);
  EXPECT_FALSE(bare.force);
  EXPECT_EQ(bare.channel, "stable");
  EXPECT_EQ(bare.download_base_url, std::nullopt);

  ParseRun all = parse_cli({"self-update", "--check", "--force", "--channel", " beta ", "--download-base-url",
                            "http://127.0.0.1:9"});
  ASSERT_TRUE(all.parsed()) << all.err;
  const SelfUpdateArgs& args = all.command().args<SelfUpdateArgs>();
  EXPECT_TRUE(args.check);
  EXPECT_TRUE(args.force);
  EXPECT_EQ(args.channel, " beta ");  // kept as typed for the status lines
  EXPECT_EQ(args.download_base_url, "http://127.0.0.1:9");
}

TEST(SelfUpdateCommand, TheHostOverrideIsAcceptedButNotShown) {
  ParseRun help = parse_cli({"self-update", "--help"});
  EXPECT_NE(help.out.find("Check for or install the latest Korvella CLI + MCP binaries"), std::string::npos);
  EXPECT_NE(help.out.find("--channel"), std::string::npos);
  // The option parses in the test above yet must stay out of the help.
  EXPECT_EQ(help.out.find("--download-base-url"), std::string::npos) << help.out;
  EXPECT_EQ(parse_cli({"self-update", "extra"}).exit_code(), 2);
}

TEST(SkipsUpdateNotice, AfterTheMcpServerAndSelfUpdateOnly) {
  // The first argument is null, so the answer has to come from the command path alone.
  EXPECT_TRUE(skips_update_notice(ParsedCommand(nullptr, {"self-update"}, {})));
  EXPECT_TRUE(skips_update_notice(ParsedCommand(nullptr, {"mcp"}, {})));
  EXPECT_FALSE(skips_update_notice(ParsedCommand(nullptr, {"auth", "status"}, {})));
  // The name counts only as the first word of the path: "self-update" under "task" does not match,
  // and neither does an empty path.
  EXPECT_FALSE(skips_update_notice(ParsedCommand(nullptr, {"task", "self-update"}, {})));
  EXPECT_FALSE(skips_update_notice(ParsedCommand(nullptr, {}, {})));
}

}  // namespace
}  // namespace korvella::cli
