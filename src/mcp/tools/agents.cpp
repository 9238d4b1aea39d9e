#include <nlohmann/json.hpp>

#include "core/agents/agent_listing.hpp"
#include "mcp/tools/all_tools.hpp"

// The account's agent principals.

namespace korvella::mcp::tools {
namespace {

struct ListAgentsArgs {
  std::optional<bool> include_revoked;
};
const json::RecordTable& record_table(json::Tag<ListAgentsArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&ListAgentsArgs::include_revoked>("include_revoked",
                                            "Also list revoked agents (each carries `revokedAt`). Defaults to false."),
  };
  static constexpr json::RecordTable table{"ListAgentsArgs", fields, "Arguments for `list_agents`."};
  return table;
}

ToolResult list_agents(McpServer& server, ListAgentsArgs args) {
  Result<std::vector<nlohmann::json>> agents = [&] {
    auto session = server.lock_session();
    return core::agents::list_agents(*session, args.include_revoked.value_or(false));
  }();
  if (!agents) return tool_failure("list_agents", agents.error());
  const std::size_t count = agents->size();
  return json_tool_result({{"agents", std::move(*agents)}, {"count", count}});
}

}  // namespace

std::span<const ToolDecl> agent_tools() {
  static constexpr ToolDecl tools[] = {
      tool<&list_agents>(
          "list_agents",
          "List this account's agent principals (KV-11) with their names decrypted locally. An agent is a "
          "separate, revocable identity a BYO-LLM can run as, with its own API token and its own X25519 key, so "
          "it reads only what was explicitly shared with it. Each row carries the id the sharing tools accept as "
          "member_agent_id, its published public keys, and revokedAt when retired. Read-only."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
