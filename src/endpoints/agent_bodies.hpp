#pragma once

#include <optional>
#include <string>

#include "endpoints/body_table.hpp"
#include "endpoints/calendar_bodies.hpp"

// The bodies of the agent writes; an agent's rename is a `ResealRequest`.

namespace korvella::endpoints {

struct CreateAgentRequest {
  std::string id;
  std::string encrypted_content;
  std::string x25519_public_key;
  std::optional<std::string> ed25519_public_key;
};

// The account's data key sealed to the agent's X25519 key.
struct SealAgentDekRequest {
  std::string sealed_dek;
};

const BodyTable& body_table(BodyTag<CreateAgentRequest>);
const BodyTable& body_table(BodyTag<SealAgentDekRequest>);

inline constexpr BodyWriter<CreateAgentRequest> json_body_create_agent_request;
inline constexpr BodyWriter<SealAgentDekRequest> json_body_seal_agent_dek_request;

}  // namespace korvella::endpoints
