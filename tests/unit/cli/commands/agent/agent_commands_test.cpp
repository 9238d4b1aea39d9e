/*
 * Checks how agent command lines become typed arguments: ids and tokens as plain strings, list
 * options as a flag and an optional sort key. Lines with a wrong number of arguments, an unknown
 * sort key or different letter case must be refused with exit code 2.
 */
#include "cli/commands/agent/agent_commands.hpp"

#include <gtest/gtest.h>

#include "cli/command_tree.hpp"
#include "support/parse_run.hpp"

namespace korvella::cli {
namespace {

using testing::parse_cli;
using testing::ParseRun;

TEST(AgentCommands, IdsAndTokensAreTakenAsTyped) {
  ParseRun r = parse_cli({"agent", "token", "revoke", "A-1", "T 2"});
  // Parsing does not validate the form of an id: the space in "T 2" and the non-UUID below both
  // pass through unchanged.
  ASSERT_TRUE(r.parsed()) << r.err;
  EXPECT_EQ(r.command().args<AgentTokenRevokeArgs>().agent_id, "A-1");
  EXPECT_EQ(r.command().args<AgentTokenRevokeArgs>().token_id, "T 2");
  r = parse_cli({"agent", "seal-dek", "not-a-uuid"});
  ASSERT_TRUE(r.parsed()) << r.err;
  EXPECT_EQ(r.command().args<AgentIdArgs>().id, "not-a-uuid");
}

TEST(AgentCommands, ListOptions) {
  ParseRun r = parse_cli({"agent", "list"});
  ASSERT_TRUE(r.parsed()) << r.err;
  EXPECT_FALSE(r.command().args<AgentListArgs>().include_revoked);
  // Without --sort the field is empty, which is distinct from any chosen key.
  EXPECT_FALSE(r.command().args<AgentListArgs>().sort);
  r = parse_cli({"agent", "list", "--include-revoked", "--sort", "name"});
  ASSERT_TRUE(r.parsed()) << r.err;
  EXPECT_TRUE(r.command().args<AgentListArgs>().include_revoked);
  EXPECT_EQ(r.command().args<AgentListArgs>().sort, AgentSortArg::name);
}

TEST(AgentCommands, UsageErrors) {
  // A name is content and never an argument; ids are exactly one; names match exactly.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"agent", "add", "Bot"},
                                               {"agent", "token", "revoke", "a1"},
                                               {"agent", "rm", "a1", "a2"},
                                               {"agent", "list", "--sort", "created"},
                                               {"agent", "Token", "list", "a1"},
                                               {"agent", "SEAL-DEK", "a1"}}) {
    ParseRun r = parse_cli(args);
    // EXPECT lets the loop go on to the other lines after a failure, so the exit code is read only
    // when the parse was refused.
    EXPECT_FALSE(r.parsed()) << args[1];
    if (!r.parsed()) {
      EXPECT_EQ(r.exit_code(), 2) << args[1];
    }
  }
}

}  // namespace
}  // namespace korvella::cli
