#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "base/cli_error.hpp"
#include "records/agents.hpp"
#include "session/session.hpp"

// An agent's API tokens. The service shows a token's secret once, in the answer
// to its issue; the caller puts it into this device's credential store and
// never shows it. Listings carry metadata only.

namespace korvella::core::agents {

// The agent's tokens as {"createdAt", "id"} rows, in the service's order.
[[nodiscard]] Result<nlohmann::json> list_agent_tokens(session::Session& session, std::string_view agent_id);

// A fresh token of the agent, its secret included.
[[nodiscard]] Result<records::AgentTokenIssued> issue_agent_token(session::Session& session,
                                                                  std::string_view agent_id);

// What an issue answers once the secret is stored: {"agentId", "createdAt",
// "id", "storedLocally": true}; the secret is not in it.
nlohmann::json issued_token_view(std::string_view agent_id, const records::AgentTokenIssued& issued);

[[nodiscard]] Result<void> revoke_agent_token(session::Session& session, std::string_view agent_id,
                                              std::string_view token_id);

}  // namespace korvella::core::agents
