/*
 * Lists, issues and revokes an agent's API tokens: each operation wraps the caller's session in a
 * token session of its own and hands the work to one endpoint call. Issuing returns the record as
 * the endpoint gave it, and the view for the caller is then built from that record without I/O.
 */
#include "core/agents/agent_tokens.hpp"

#include <nlohmann/json.hpp>
#include <vector>

#include "base/try.hpp"
#include "core/view/personal_views.hpp"
#include "endpoints/agents.hpp"
#include "session/token_session.hpp"

namespace korvella::core::agents {

Result<nlohmann::json> list_agent_tokens(session::Session& session, std::string_view agent_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const std::vector<records::AgentTokenSummary> summaries,
             endpoints::list_agent_tokens(tokens, agent_id));
  return view::id_created_at_rows(summaries);
}

Result<records::AgentTokenIssued> issue_agent_token(session::Session& session, std::string_view agent_id) {
  session::TokenSessionOf tokens(session);
  return endpoints::issue_agent_token(tokens, agent_id);
}

nlohmann::json issued_token_view(std::string_view agent_id, const records::AgentTokenIssued& issued) {
  // "storedLocally" is a constant, not a check, so build this view after the secret has been
  // stored.
  return {{"agentId", agent_id}, {"createdAt", issued.created_at}, {"id", issued.id}, {"storedLocally", true}};
}

Result<void> revoke_agent_token(session::Session& session, std::string_view agent_id, std::string_view token_id) {
  session::TokenSessionOf tokens(session);
  return endpoints::revoke_agent_token(tokens, agent_id, token_id);
}

}  // namespace korvella::core::agents
