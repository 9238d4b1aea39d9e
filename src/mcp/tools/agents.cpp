/*
 * Lists, creates, renames, revokes and deletes the account's agents, each as a tool. Rename,
 * revoke and delete share one path: principal_write checks the session and runs the core operation
 * under the lock, and the handler then reads the outcome. Creation has a locked step of its own,
 * which must carry the new id, the encoded key bundle, the view and the e-mail out of the lock.
 * Device entries are changed last, once the core operation has succeeded, so an operation that
 * fails leaves them as they were.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "core/agents/agent_lifecycle.hpp"
#include "core/agents/agent_listing.hpp"
#include "core/view/personal_views.hpp"
#include "crypto/base64.hpp"
#include "crypto/uuid_v7.hpp"
#include "mcp/tools/agent_args.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/locked_call.hpp"
#include "session/agent_entries.hpp"
#include "session/agent_keys.hpp"

// The account's agent principals. An agent's name is sealed here; its key
// pairs are made here and their secret halves stay in this device's credential
// store, which is touched only after the session lock has been let go. None of
// the writes is open to a session that itself runs as an agent.

namespace korvella::mcp::tools {
namespace {

// Shown only in the preview of create_agent, where no id or key exists yet to report.
constexpr std::string_view k_create_note =
    "Creates a scoped agent plus a device-local keypair in this machine's OS keychain. It can read nothing until "
    "you share something with it.";

// An absent flag counts as false, so revoked agents are left out unless asked for.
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

// The name is held as a SecretString from the moment the arguments are read, as it must not leave
// the device unsealed.
struct CreateAgentArgs {
  SecretString name;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<CreateAgentArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&CreateAgentArgs::name>(
          "name", "Display name for the agent (sealed locally under `agent:<id>` before it leaves the device)."),
      arg<&CreateAgentArgs::confirm>(
          "confirm",
          "Apply (default false \u2192 dry-run preview). Creating a principal generates a keypair that is\n"
          "stored in this device's OS keychain, so it is gated like every other mutation."),
  };
  static constexpr json::RecordTable table{"CreateAgentArgs", fields, "Arguments for `create_agent`."};
  return table;
}

// The id is a plain string and the name a secret one: the id stays as it is through a rename, and
// only the name is sealed again.
struct RenameAgentArgs {
  std::string id;
  SecretString name;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<RenameAgentArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&RenameAgentArgs::id>("id", "The agent id."),
      arg<&RenameAgentArgs::name>("name",
                                  "The new display name (re-sealed locally under the unchanged `agent:<id>` AAD)."),
      arg<&RenameAgentArgs::confirm>(
          "confirm", "Apply the change (default false \u2192 dry-run preview of current vs proposed name)."),
  };
  static constexpr json::RecordTable table{"RenameAgentArgs", fields, "Arguments for `rename_agent`."};
  return table;
}

// The name without white space around it, or none when nothing else is left.
std::optional<SecretString> agent_name(const SecretString& name) {
  // Both create and rename go through this, so they agree on what counts as empty: "  Scout "
  // becomes "Scout", while a name of three blanks gives none. Inner white space is kept.
  const std::string_view trimmed = trim_white_space(name.view());
  if (trimmed.empty()) return std::nullopt;
  return SecretString(trimmed);
}

// No agent check is made here, so a session running as an agent is not refused by this handler.
ToolResult list_agents(McpServer& server, ListAgentsArgs args) {
  // The lambda bounds the lock: the guard ends with it, and the answer is built from the returned
  // rows without holding the session.
  Result<std::vector<nlohmann::json>> agents = [&] {
    auto session = server.lock_session();
    return core::agents::list_agents(*session, args.include_revoked.value_or(false));
  }();
  if (!agents) return tool_failure("list_agents", agents.error());
  // Must be taken before the next line moves the rows out. Braced lists are evaluated left to
  // right, so a size read there, after the move, could come out as 0.
  const std::size_t count = agents->size();
  return json_tool_result({{"agents", std::move(*agents)}, {"count", count}});
}

// The order of steps matters: name, agent check, confirmation, keys, the core call, and last the
// device store. Each step that can fail comes before the ones whose effects would then have to be
// undone, except the store, whose failure is reported with the new id.
ToolResult create_agent(McpServer& server, CreateAgentArgs args) {
  const std::optional<SecretString> name = agent_name(args.name);
  // Checked before the session is locked, so an empty name gets this answer even in a session that
  // runs as an agent.
  if (!name) return tool_error("create_agent needs a non-empty name");

  // What the locked part hands over: a refusal or failure text, or the new
  // agent with the secret halves still to be stored.
  struct Created {
    // The id and the e-mail are copies of their own, because they address the store entry after
    // the session is no longer held.
    std::string id;
    nlohmann::json view;
    // Holds the encoded secret halves between the locked step and the store; the answer is built
    // from the view and not from this.
    SecretString bundle;
    std::string email;
  };
  // The return type is spelled out because the branches return two different types, a finished
  // answer or the new agent, and a lambda cannot deduce one type from both.
  std::variant<ToolResult, Created> made = [&]() -> std::variant<ToolResult, Created> {
    auto session = server.lock_session();
    // Comes before the confirmation test, so a session running as an agent is refused even a
    // preview.
    if (session->is_agent()) return tool_error(agent_session_refusal("create_agent"));
    // Nothing has been generated or sent yet when a preview returns, so repeated previews leave no
    // trace on the device.
    if (!confirmed(args.confirm)) {
      return dry_run_tool_result("create_agent",
                                 {{"name", name->view()}, {"access", "scoped"}, {"note", k_create_note}});
    }
    // The id is made here and not taken from a reply, because the name is sealed under the agent's
    // id and so needs it before the agent exists.
    std::string id = crypto::new_uuid_v7();
    auto keys = session::generate_agent_keys();
    if (!keys) return tool_error(fmt::format("create_agent could not generate a keypair: {}", keys.error().display()));
    // Only the two public halves go into this call, as base64 text. The secret halves stay in keys
    // until they are encoded below.
    Result<records::Agent> agent =
        core::agents::create_agent(*session, {.id = id,
                                              .name = name->view(),
                                              .x25519_public_key = crypto::encode_base64(keys->x25519_pk),
                                              .ed25519_public_key = crypto::encode_base64(keys->ed25519_pk)});
    // On failure the key pairs are dropped with this scope, as nothing has been stored yet.
    if (!agent) return tool_failure("create_agent", agent.error());
    // The view needs the session's data key, so it is built while the lock is held. The id is
    // moved only here, after the create call has finished using it.
    return Created{.id = std::move(id),
                   .view = core::view::agent_view(*agent, session->dek),
                   .bundle = session::encode_agent_key_bundle(*keys),
                   .email = session->email};
  }();
  if (auto* answer = std::get_if<ToolResult>(&made)) return std::move(*answer);

  Created& created = std::get<Created>(made);
  // Runs without the lock, so a slow credential store does not hold up other users of the session.
  auto stored = session::store_agent_key(server.credential_store(), created.email, created.id, created.bundle.view());
  // The agent exists by now but cannot use its key from this device. The error carries its id so
  // that the caller can delete it before trying again.
  if (!stored) {
    return tool_error(fmt::format(
        "create_agent created agent {} but could not store its private key on this device ({}); delete it with "
        "delete_agent and retry",
        created.id, stored.error().display()));
  }
  return outcome_tool_result(core::OpOutcome::applied(std::move(created.view)));
}

// The confirmation flag goes into the core call, which decides between preview and write. The
// e-mail that comes back is not needed, as a rename changes no device entry.
ToolResult rename_agent(McpServer& server, RenameAgentArgs args) {
  const std::optional<SecretString> name = agent_name(args.name);
  if (!name) return tool_error("rename_agent needs a non-empty name");
  auto renamed = principal_write(server, "rename_agent", [&](session::Session& session) {
    return core::agents::rename_agent(session, args.id, name->view(), confirmed(args.confirm));
  });
  if (auto* answer = std::get_if<ToolResult>(&renamed)) return std::move(*answer);
  return outcome_tool_result(std::get<1>(renamed).value);
}

// Unlike the token tools, the lambda always calls the core operation and passes the flag along, so
// the outcome's kind, not the flag, tells whether anything changed.
ToolResult revoke_agent(McpServer& server, AgentIdArgs args) {
  auto revoked = principal_write(server, "revoke_agent", [&](session::Session& session) {
    return core::agents::revoke_agent(session, args.id, confirmed(args.confirm));
  });
  if (auto* answer = std::get_if<ToolResult>(&revoked)) return std::move(*answer);
  // Refusals and failures have returned already. What is left is an outcome, and one that is not
  // Applied, such as a preview, must leave the device's key in place.
  const auto& [outcome, email] = std::get<1>(revoked);
  // A revoked agent never runs again: its key goes, its token entry stays.
  // Whether the entry was there, or could be removed, changes nothing.
  if (outcome.kind() == core::OpOutcome::Kind::Applied)
    (void)session::delete_agent_key(server.credential_store(), email, args.id);
  return outcome_tool_result(outcome);
}

// Follows the same path as revoke_agent but clears more of the device's entries afterwards.
ToolResult delete_agent(McpServer& server, AgentIdArgs args) {
  auto deleted = principal_write(server, "delete_agent", [&](session::Session& session) {
    return core::agents::delete_agent(session, args.id, confirmed(args.confirm));
  });
  if (auto* answer = std::get_if<ToolResult>(&deleted)) return std::move(*answer);
  const auto& [outcome, email] = std::get<1>(deleted);
  // The agent's row is gone, so both its key and its token are of no further use here. The results
  // are dropped on purpose: the deletion stands whether or not the entries could be removed.
  if (outcome.kind() == core::OpOutcome::Kind::Applied) {
    (void)session::delete_agent_key(server.credential_store(), email, args.id);
    (void)session::delete_agent_token(server.credential_store(), email, args.id);
  }
  return outcome_tool_result(outcome);
}

}  // namespace

// The texts tell the host which calls preview and which are refused, so a change to a handler's
// checks must be matched here.
std::span<const ToolDecl> agent_tools() {
  static constexpr ToolDecl tools[] = {
      tool<&list_agents>(
          "list_agents",
          "List this account's agent principals (KV-11) with their names decrypted locally. An agent is a "
          "separate, revocable identity a BYO-LLM can run as, with its own API token and its own X25519 key, so "
          "it reads only what was explicitly shared with it. Each row carries the id the sharing tools accept as "
          "member_agent_id, its published public keys, and revokedAt when retired. Read-only."),
      tool<&create_agent>(
          "create_agent",
          "Create an agent principal (KV-11): a separate, revocable identity a BYO-LLM can run as. The name is "
          "sealed locally; an X25519 + Ed25519 keypair is generated on this device and its PRIVATE half is stored "
          "in this machine's OS keychain (zero escrow \u2014 the agent therefore only runs here). The new agent is "
          "SCOPED: it owns nothing and sees nothing until you explicitly share a task or project with it "
          "(share_task / share_project with member_agent_id). Granting an agent full access to everything is "
          "deliberately NOT available here \u2014 that is `korvella agent seal-dek` on the command line, behind a "
          "human confirmation. Refused when this MCP session is itself running as an agent. Returns a dry-run "
          "preview unless confirm=true."),
      tool<&rename_agent>(
          "rename_agent",
          "Rename an agent principal: re-seals ONLY its display name locally, under the unchanged agent:<id> "
          "record binding. Its keypair, revocation state, tokens, and any access it holds are untouched, so a "
          "rename can never widen what it can read. Refused when this MCP session is itself running as an agent. "
          "Returns a dry-run preview (current vs proposed name) unless confirm=true."),
      tool<&revoke_agent>(
          "revoke_agent",
          "Revoke an agent principal (KV-11 kill switch): its API tokens stop working, its grants are retired, "
          "and no new content can be sealed to it. ONE-WAY \u2014 a revoked agent cannot be reinstated (create a "
          "new one instead); the row survives so it stays auditable. Its device-local private key is best-effort "
          "deleted from this machine's OS keychain. Refused when this MCP session is itself running as an agent. "
          "Returns a dry-run preview unless confirm=true."),
      tool<&delete_agent>(
          "delete_agent",
          "Permanently delete an agent principal row, and clear its locally-stored private key and token from "
          "this machine's OS keychain. DESTRUCTIVE and irreversible \u2014 prefer revoke_agent, which keeps the "
          "row for auditing. Refused when this MCP session is itself running as an agent. Returns a dry-run "
          "preview unless confirm=true."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
