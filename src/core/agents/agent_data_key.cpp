#include "core/agents/agent_data_key.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "base/try.hpp"
#include "core/trust/agent_trust.hpp"
#include "crypto/base64.hpp"
#include "crypto/key_fingerprint.hpp"
#include "crypto/sealed_box.hpp"
#include "endpoints/agents.hpp"
#include "session/token_session.hpp"

namespace korvella::core::agents {

Result<AgentSealTarget> agent_seal_target(session::Session& session, std::string_view agent_id,
                                          const std::optional<SecretBytes>& local_secret) {
  session::TokenSessionOf tokens(session);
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
  auto public_key = crypto::decode_base64(agent->x25519_public_key);
  if (!public_key)
    return std::unexpected(CliError::refused(
        fmt::format("agent X25519 public key is not valid base64: {}", public_key.error().message())));
  TRY(trust::check_agent_key(agent_id, *public_key, local_secret, trust::AgentKeyRule::bundle_required,
                             "the account key"));
  std::string fingerprint = crypto::key_fingerprint(*public_key);
  return AgentSealTarget{std::string(agent_id), std::move(*public_key), std::move(fingerprint)};
}

Result<OpOutcome> seal_dek_to_agent(session::Session& session, const AgentSealTarget& target) {
  TRY_ASSIGN(std::string sealed, crypto::seal_box_base64(session.dek, target.x25519_public_key));
  session::TokenSessionOf tokens(session);
  TRY(endpoints::seal_agent_dek(tokens, target.agent_id, endpoints::SealAgentDekRequest{std::move(sealed)}));
  return OpOutcome::applied({{"agentId", target.agent_id}, {"fullAccess", true}});
}

Result<OpOutcome> clear_agent_dek(session::Session& session, std::string_view agent_id, bool apply) {
  if (!apply) return OpOutcome::dry_run("clear_agent_dek", {{"agentId", agent_id}, {"note", k_clear_dek_note}});
  session::TokenSessionOf tokens(session);
  TRY(endpoints::clear_agent_dek(tokens, agent_id));
  return OpOutcome::applied({{"agentId", agent_id}, {"fullAccess", false}});
}

}  // namespace korvella::core::agents
