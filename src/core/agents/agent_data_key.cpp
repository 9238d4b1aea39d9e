/*
 * Grants an agent the account data key and withdraws it again. Granting takes two steps: the first
 * finds the agent and checks its key, giving a target with a fingerprint, and the second seals the
 * key to that target and sends it. The caller can ask for confirmation between them, since the
 * first step grants nothing. Withdrawing needs only the agent's id.
 */
#include "core/agents/agent_data_key.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "base/try.hpp"
#include "core/trust/agent_trust.hpp"
#include "crypto/key_fingerprint.hpp"
#include "crypto/sealed_box.hpp"
#include "endpoints/agents.hpp"
#include "session/token_session.hpp"

namespace korvella::core::agents {

Result<AgentSealTarget> agent_seal_target(session::Session& session, std::string_view agent_id,
                                          const std::optional<SecretBytes>& local_secret) {
  session::TokenSessionOf tokens(session);
  // Revoked agents are left out of this listing, so a revoked id ends in the same refusal as an
  // unknown one.
  TRY_ASSIGN(const std::vector<records::Agent> agents, endpoints::list_agents(tokens, false));
  const records::Agent* agent = nullptr;
  for (const records::Agent& candidate : agents) {
    if (candidate.id == agent_id) {
      agent = &candidate;
      break;
    }
  }
  if (agent == nullptr)
    return std::unexpected(
        CliError::refused(fmt::format("no active agent {} you own (run `korvella agent list`)", agent_id)));
  // The account key is sealed only to a key this machine can check: a
  // listing alone never decides, so nothing is pinned here.
  trust::TrustState trust(session);
  TRY_ASSIGN(trust::CheckedAgentKey checked,
             trust::check_agent_key(trust, {agent->id, agent->x25519_public_key, agent->ed25519_public_key},
                                    local_secret, trust::AgentKeyRule::bundle_required, "the account key"));
  // Taken before the next line moves the key out of `checked`.
  std::string fingerprint = crypto::key_fingerprint(checked.sealing_key);
  return AgentSealTarget{std::string(agent_id), std::move(checked.sealing_key), std::move(fingerprint)};
}

Result<OpOutcome> seal_dek_to_agent(session::Session& session, const AgentSealTarget& target) {
  // The target's key is used as it stands, with no second check, so the target should be the one
  // agent_seal_target gave.
  TRY_ASSIGN(std::string sealed, crypto::seal_box_base64(session.dek, target.x25519_public_key));
  session::TokenSessionOf tokens(session);
  TRY(endpoints::seal_agent_dek(tokens, target.agent_id, endpoints::SealAgentDekRequest{std::move(sealed)}));
  return OpOutcome::applied({{"agentId", target.agent_id}, {"fullAccess", true}});
}

Result<OpOutcome> clear_agent_dek(session::Session& session, std::string_view agent_id, bool apply) {
  // The preview returns before any request, so it does not show whether the agent exists.
  if (!apply) return OpOutcome::dry_run("clear_agent_dek", {{"agentId", agent_id}, {"note", k_clear_dek_note}});
  session::TokenSessionOf tokens(session);
  TRY(endpoints::clear_agent_dek(tokens, agent_id));
  return OpOutcome::applied({{"agentId", agent_id}, {"fullAccess", false}});
}

}  // namespace korvella::core::agents
