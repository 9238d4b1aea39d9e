#pragma once

#include <optional>
#include <span>
#include <string>

#include "base/cli_error.hpp"
#include "cli/command_spec.hpp"

namespace korvella::cli {

struct GlobalArgs;

// The one field `agent list --sort` accepts.
enum class AgentSortArg { name };
std::span<const ChoiceName<AgentSortArg>> choice_names(AgentSortArg);

// The argument records of the `agent` subcommands.
struct AgentListArgs {
  bool include_revoked = false;
  std::optional<AgentSortArg> sort;
};
struct AgentIdArgs {
  std::string id;
};
struct AgentTokenArgs {
  std::string agent_id;
};
struct AgentTokenRevokeArgs {
  std::string agent_id;
  std::string token_id;
};

// `agent` with `list`, `add`, `rename`, `revoke`, `rm`, `seal-dek`,
// `clear-dek` and `token` (`issue`, `list`, `revoke`), in that order.
CommandSpec define_agent();

ExitResult run_agent_list(const GlobalArgs& globals, const AgentListArgs& args);
ExitResult run_agent_add(const GlobalArgs& globals);
ExitResult run_agent_rename(const GlobalArgs& globals, const AgentIdArgs& args);
ExitResult run_agent_revoke(const GlobalArgs& globals, const AgentIdArgs& args);
ExitResult run_agent_rm(const GlobalArgs& globals, const AgentIdArgs& args);
ExitResult run_agent_seal_dek(const GlobalArgs& globals, const AgentIdArgs& args);
ExitResult run_agent_clear_dek(const GlobalArgs& globals, const AgentIdArgs& args);
ExitResult run_agent_token_issue(const GlobalArgs& globals, const AgentTokenArgs& args);
ExitResult run_agent_token_list(const GlobalArgs& globals, const AgentTokenArgs& args);
ExitResult run_agent_token_revoke(const GlobalArgs& globals, const AgentTokenRevokeArgs& args);

}  // namespace korvella::cli
