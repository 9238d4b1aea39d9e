#pragma once

#include <optional>
#include <string_view>

#include "api/api_client.hpp"
#include "base/cli_error.hpp"
#include "records/login.hpp"

namespace korvella::api {

// GET /api/meta/client, without a bearer token.
[[nodiscard]] Result<records::ClientVersionResponse> get_client_version(const ApiClient& client);

// GET /api/agents/me/sealed-dek with the agent's token; none when the service
// answers 404 (no key is sealed to this agent).
[[nodiscard]] Result<std::optional<records::AgentSealedDekResponse>> get_agent_sealed_dek(
    const ApiClient& client, std::string_view agent_token);

}  // namespace korvella::api
