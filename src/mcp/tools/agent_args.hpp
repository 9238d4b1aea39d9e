#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "mcp/mcp_server.hpp"
#include "mcp/tool_args.hpp"
#include "mcp/tool_result.hpp"

// What the agent and agent-token tools share: the record that names one agent,
// and the refusal every tool that changes a principal answers in a session
// that runs as an agent.

namespace korvella::mcp::tools {

struct AgentIdArgs {
  std::string id;
  std::optional<bool> confirm;
};
inline const json::RecordTable& record_table(json::Tag<AgentIdArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&AgentIdArgs::id>("id", "The agent id."),
      arg<&AgentIdArgs::confirm>(
          "confirm", "Apply the change (default false \u2192 dry-run preview). Ignored by the read-only tools."),
  };
  static constexpr json::RecordTable table{
      "AgentIdArgs", fields,
      "Arguments for `revoke_agent` / `delete_agent` / `list_agent_tokens` / `issue_agent_token`."};
  return table;
}

// An agent must not make, rename, retire, delete or re-token any principal.
inline std::string agent_session_refusal(std::string_view tool) {
  return fmt::format(
      "{} is refused: this MCP session is running AS AN AGENT. An agent must never create, rename, retire, "
      "delete, or re-token a principal \u2014 its own or another's. Run the matching `korvella agent \u2026` "
      "command as the account owner instead.",
      tool);
}

// What a principal write hands over once the session lock is let go: the
// operation's value and the account's e-mail, for the credential-store work
// that follows.
template <class T>
struct Unlocked {
  T value;
  std::string email;
};

// Runs `operation` (session -> Result<T>) under the session lock unless the
// session runs as an agent. Either the answer to give at once (the refusal, or
// "{tool} failed: {error}") or the operation's value.
template <class Operation,
          class T = typename std::invoke_result_t<Operation, session::Session&>::value_type>
std::variant<ToolResult, Unlocked<T>> principal_write(McpServer& server, std::string_view tool,
                                                      Operation&& operation) {
  auto session = server.lock_session();
  if (session->is_agent()) return tool_error(agent_session_refusal(tool));
  auto value = operation(*session);
  if (!value) return tool_failure(tool, value.error());
  return Unlocked<T>{std::move(*value), session->email};
}

}  // namespace korvella::mcp::tools
