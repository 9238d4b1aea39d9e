/*
 * Fetches the account's agents, with revoked ones if asked, and turns each record into a JSON view
 * using the session's data key. The views keep the order of the service's list, and an empty list
 * gives none.
 */
#include "core/agents/agent_listing.hpp"

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "core/view/personal_views.hpp"
#include "endpoints/agents.hpp"
#include "session/token_session.hpp"

namespace korvella::core::agents {

Result<std::vector<nlohmann::json>> list_agents(session::Session& session, bool include_revoked) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(std::vector<records::Agent> agents, endpoints::list_agents(tokens, include_revoked));
  std::vector<nlohmann::json> views;
  views.reserve(agents.size());
  for (const records::Agent& agent : agents) views.push_back(view::agent_view(agent, session.dek));
  return views;
}

}  // namespace korvella::core::agents
