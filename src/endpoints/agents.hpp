#pragma once

#include <vector>

#include "records/agents.hpp"
#include "endpoints/agent_bodies.hpp"
#include "endpoints/operation.hpp"

// Agents and their API tokens; an agent's rename is a new sealed name.

namespace korvella::endpoints {

// clang-format off
#define KORVELLA_AGENT_ENDPOINTS(ROW)                                                                           \
  ROW(create_agent,       Post,          "/api/agents",                records::Agent, CreateAgentRequest)       \
  ROW(reseal_agent,       PostNoContent, "/api/agents/{}/reseal",      ResealRequest)                            \
  ROW(revoke_agent,       PostEmpty,     "/api/agents/{}/revoke",      records::Agent)                           \
  ROW(delete_agent,       Delete,        "/api/agents/{}")                                                       \
  ROW(seal_agent_dek,     PostNoContent, "/api/agents/{}/seal-dek",    SealAgentDekRequest)                      \
  ROW(clear_agent_dek,    Delete,        "/api/agents/{}/seal-dek")                                              \
  ROW(issue_agent_token,  PostEmpty,     "/api/agents/{}/tokens",      records::AgentTokenIssued)                \
  ROW(list_agent_tokens,  Get,           "/api/agents/{}/tokens",      std::vector<records::AgentTokenSummary>)  \
  ROW(revoke_agent_token, Delete,        "/api/agents/{}/tokens/{}")
// clang-format on

KORVELLA_AGENT_ENDPOINTS(KORVELLA_DECLARE_OPERATION)

inline constexpr Endpoint k_agent_endpoints[] = {KORVELLA_AGENT_ENDPOINTS(KORVELLA_LIST_ENDPOINT)};

// GET /api/agents, with "includeRevoked=true" when revoked agents are wanted.
[[nodiscard]] Result<std::vector<records::Agent>> list_agents(api::TokenSession& session,
                                                              bool include_revoked = false);

}  // namespace korvella::endpoints
