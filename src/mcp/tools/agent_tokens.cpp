/*
 * Lists, issues and revokes the API tokens of one agent, and declares these operations as tools.
 * Listing runs as a single locked call. Issuing and revoking each pass a lambda to
 * principal_write, which gives back either a finished answer, handed on unchanged, or the lambda's
 * value with the account e-mail. By then the session lock is released, and the e-mail and agent id
 * are what the credential store is addressed with. An unconfirmed call comes back as an ordinary
 * value, which the handler turns into a preview.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "core/agents/agent_tokens.hpp"
#include "mcp/tools/agent_args.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/locked_call.hpp"
#include "session/agent_entries.hpp"

// An agent's API tokens. An issued secret goes straight into this device's
// credential store, where an agent session started here finds it; no answer,
// preview or message ever carries it. Issuing and revoking are refused in a
// session that runs as an agent; listing is not.

namespace korvella::mcp::tools {
namespace {

// Appears only in the dry-run preview of issue_agent_token; a confirmed call answers with the
// token's view instead.
constexpr std::string_view k_issue_note =
    "Issues a new credential for this agent, stored in this device's OS keychain. The secret is never returned.";

// Both ids are required. The agent id is used twice: with the token id to revoke, and afterwards
// alone to pick the device entry to delete.
struct RevokeAgentTokenArgs {
  std::string agent_id;
  std::string token_id;
  std::optional<bool> confirm;
};
// The tag type selects this overload. The table is static because callers receive a reference to
// it that must outlive the call.
const json::RecordTable& record_table(json::Tag<RevokeAgentTokenArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&RevokeAgentTokenArgs::agent_id>("agent_id", "The agent id that owns the token."),
      arg<&RevokeAgentTokenArgs::token_id>("token_id", "The token id to revoke (from `list_agent_tokens`)."),
      arg<&RevokeAgentTokenArgs::confirm>("confirm", "Apply the revocation (default false \u2192 dry-run preview)."),
  };
  static constexpr json::RecordTable table{"RevokeAgentTokenArgs", fields, "Arguments for `revoke_agent_token`."};
  return table;
}

ToolResult list_agent_tokens(McpServer& server, AgentIdArgs args) {
  return locked_value(server, "list_agent_tokens", [&](session::Session& session) -> Result<nlohmann::json> {
    TRY_ASSIGN(nlohmann::json rows, core::agents::list_agent_tokens(session, args.id));
    // Read before the rows are moved into the answer below, since a moved-from value no longer has
    // a dependable size.
    const std::size_t count = rows.size();
    return nlohmann::json{{"agentId", args.id}, {"count", count}, {"tokens", std::move(rows)}};
  });
}

ToolResult issue_agent_token(McpServer& server, AgentIdArgs args) {
  const bool apply = confirmed(args.confirm);
  auto issued = principal_write(
      server, "issue_agent_token", [&](session::Session& session) -> Result<std::optional<records::AgentTokenIssued>> {
        // An empty optional is a success value, so principal_write does not report it as a
        // failure. The agent check has run before this point, so a session running as an agent
        // gets the refusal and not a preview.
        if (!apply) return std::nullopt;
        TRY_ASSIGN(records::AgentTokenIssued token, core::agents::issue_agent_token(session, args.id));
        return std::optional<records::AgentTokenIssued>(std::move(token));
      });
  if (auto* answer = std::get_if<ToolResult>(&issued)) return std::move(*answer);
  const auto& [token, email] = std::get<1>(issued);
  if (!token) return dry_run_tool_result("issue_agent_token", {{"agentId", args.id}, {"note", k_issue_note}});
  // A token stored before for this agent is replaced: a device keeps one.
  auto stored = session::store_agent_token(server.credential_store(), email, args.id, token->token.view());
  // The token already exists at this point, so the error names its id; without it the caller could
  // not tell which token to revoke.
  if (!stored) {
    return tool_error(fmt::format(
        "issue_agent_token issued token {} but could not store it on this device ({}); revoke it with "
        "revoke_agent_token",
        token->id, stored.error().display()));
  }
  return json_tool_result(core::agents::issued_token_view(args.id, *token));
}

ToolResult revoke_agent_token(McpServer& server, RevokeAgentTokenArgs args) {
  const bool apply = confirmed(args.confirm);
  auto revoked = principal_write(server, "revoke_agent_token", [&](session::Session& session) -> Result<bool> {
    // False means "preview only": no revocation is attempted and the ids have not been checked, so
    // a preview does not show that the token exists. A failed revocation leaves through TRY, and
    // the device entry then stays.
    if (!apply) return false;
    TRY(core::agents::revoke_agent_token(session, args.agent_id, args.token_id));
    return true;
  });
  if (auto* answer = std::get_if<ToolResult>(&revoked)) return std::move(*answer);
  const auto& [applied, email] = std::get<1>(revoked);
  if (!applied) {
    return dry_run_tool_result("revoke_agent_token", {{"agentId", args.agent_id}, {"tokenId", args.token_id}});
  }
  // The device's one token of the agent goes, whichever of its tokens was
  // revoked; a missing entry or a failing store leaves the answer as it is.
  (void)session::delete_agent_token(server.credential_store(), email, args.agent_id);
  // Reached only after the revocation succeeded; the ids are echoed from the arguments.
  return json_tool_result({{"agentId", args.agent_id}, {"id", args.token_id}, {"revoked", true}});
}

}  // namespace

// The span points into a static table, so it stays valid after the return. Each entry binds a
// handler to its tool name at compile time.
std::span<const ToolDecl> agent_token_tools() {
  static constexpr ToolDecl tools[] = {
      tool<&list_agent_tokens>(
          "list_agent_tokens",
          "List an agent's API tokens \u2014 metadata only (id + createdAt). A token secret is shown ONCE at issue "
          "and is never readable again, by this tool or any other. Read-only."),
      tool<&issue_agent_token>(
          "issue_agent_token",
          "Issue a fresh API token for an agent so it can authenticate as itself. The secret is stored directly "
          "in THIS machine's OS keychain and is deliberately NOT returned \u2014 it never enters the conversation, "
          "the model's context, or a log. Refused when this MCP session is itself running as an agent. Returns a "
          "dry-run preview unless confirm=true."),
      tool<&revoke_agent_token>(
          "revoke_agent_token",
          "Revoke one API token of an agent by id (from list_agent_tokens). The agent's other tokens and its "
          "grants are untouched; to stop an agent entirely use revoke_agent. Also clears this device's "
          "locally-stored token for that agent. Refused when this MCP session is itself running as an agent. "
          "Returns a dry-run preview unless confirm=true."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
