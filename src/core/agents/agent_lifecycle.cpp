/*
 * Creates, renames, revokes and deletes agents through the service. Names are sealed here before
 * they are sent, and views are built with the session's data key. Creating has no preview; the
 * other operations return a dry-run outcome when `apply` is false. Of those previews only the
 * rename's contacts the service, because it shows the current name.
 */
#include "core/agents/agent_lifecycle.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/try.hpp"
#include "core/view/personal_views.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"
#include "endpoints/agents.hpp"
#include "endpoints/calendar_bodies.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::agents {
namespace {

// Creating and renaming both seal through here, so a name is bound to its agent's id the same way
// each time. Colour and description stay unset.
CryptoResult<std::string> seal_agent_name(const session::Session& session, std::string_view agent_id,
                                          std::string_view name) {
  records::NamedContent content{.name = SecretString(name), .color = std::nullopt, .description = std::nullopt};
  return records::seal_content(content, session.dek, agent_binding(agent_id));
}

// The first agent with exactly this id, revoked ones included.
Result<std::optional<records::Agent>> find_agent(session::TokenSessionOf& tokens, std::string_view agent_id) {
  // Revoked agents are asked for as well, so they can still be renamed.
  TRY_ASSIGN(std::vector<records::Agent> agents, endpoints::list_agents(tokens, true));
  for (records::Agent& agent : agents) {
    // Moved out of the local list, which is dropped on return.
    if (agent.id == agent_id) return std::optional<records::Agent>(std::move(agent));
  }
  return std::optional<records::Agent>();
}

}  // namespace

std::string agent_binding(std::string_view agent_id) { return crypto::content_aad(crypto::kind::agent, agent_id); }

Result<records::Agent> create_agent(session::Session& session, const NewAgent& agent) {
  // The caller must pick the id before this call: the sealed name is bound to it, and the same id
  // goes into the request.
  TRY_ASSIGN(std::string sealed, seal_agent_name(session, agent.id, agent.name));
  session::TokenSessionOf tokens(session);
  return endpoints::create_agent(tokens, endpoints::CreateAgentRequest{
                                             .id = agent.id,
                                             .encrypted_content = std::move(sealed),
                                             .x25519_public_key = agent.x25519_public_key,
                                             .ed25519_public_key = agent.ed25519_public_key,
                                         });
}

Result<OpOutcome> rename_agent(session::Session& session, std::string_view agent_id, std::string_view name,
                               bool apply) {
  session::TokenSessionOf tokens(session);
  // Looked up before `apply` is considered, so an unknown id is refused in a dry run too.
  TRY_ASSIGN(const std::optional<records::Agent> agent, find_agent(tokens, agent_id));
  if (!agent)
    return std::unexpected(
        CliError::refused(fmt::format("no agent {} you own (run `korvella agent list`)", agent_id)));
  if (!apply) {
    const nlohmann::json current = view::agent_view(*agent, session.dek);
    // If the view has no "name" entry, currentName becomes null instead of the lookup throwing.
    return OpOutcome::dry_run("rename_agent", {{"currentName", current.value("name", nlohmann::json())},
                                               {"id", agent->id},
                                               {"proposedName", name}});
  }
  TRY_ASSIGN(std::string sealed, seal_agent_name(session, agent->id, name));
  TRY(endpoints::reseal_agent(tokens, agent->id, endpoints::ResealRequest{.encrypted_content = std::move(sealed)}));
  // The agent is fetched again so that the outcome shows what the service now holds. If it is gone
  // by then, the refusal comes after the new name was already sent.
  TRY_ASSIGN(const std::optional<records::Agent> renamed, find_agent(tokens, agent_id));
  if (!renamed)
    return std::unexpected(CliError::refused(fmt::format("agent {} disappeared during the rename", agent_id)));
  return OpOutcome::applied(view::agent_view(*renamed, session.dek));
}

Result<OpOutcome> revoke_agent(session::Session& session, std::string_view agent_id, bool apply) {
  // The preview only echoes the id with a note; an unknown id is not noticed here.
  if (!apply) return OpOutcome::dry_run("revoke_agent", {{"id", agent_id}, {"note", k_revoke_note}});
  session::TokenSessionOf tokens(session);
  // The service's answer is the revoked record itself, so no second listing is needed.
  TRY_ASSIGN(const records::Agent revoked, endpoints::revoke_agent(tokens, agent_id));
  return OpOutcome::applied(view::agent_view(revoked, session.dek));
}

Result<OpOutcome> delete_agent(session::Session& session, std::string_view agent_id, bool apply) {
  if (!apply) return OpOutcome::dry_run("delete_agent", {{"id", agent_id}, {"note", k_delete_note}});
  session::TokenSessionOf tokens(session);
  TRY(endpoints::delete_agent(tokens, agent_id));
  // No record is left to show, so the outcome is built from the caller's id.
  return OpOutcome::applied({{"deleted", true}, {"id", agent_id}});
}

}  // namespace korvella::core::agents
