#include "endpoints/agents.hpp"

namespace korvella::endpoints {

namespace {
constexpr Operation<Get, 0, std::vector<records::Agent>> k_list_agents{"list_agents", "/api/agents"};
}  // namespace

Result<std::vector<records::Agent>> list_agents(api::TokenSession& session, bool include_revoked) {
  const QueryPair pairs[] = {{"includeRevoked", true_when(include_revoked)}};
  return k_list_agents.send(session, build_query_string(k_list_agents.endpoint.path, pairs));
}

}  // namespace korvella::endpoints
