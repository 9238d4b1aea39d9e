#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/secret.hpp"
#include "json/record.hpp"

namespace korvella::records {

// An agent principal: its own tokens and X25519 key pair; its name is sealed.
struct Agent {
  std::string id;
  std::optional<std::string> encrypted_content;
  std::string x25519_public_key;
  std::optional<std::string> ed25519_public_key;
  std::string created_at;
  std::optional<std::string> revoked_at;  // none while active; revocation is one-way
};

// The one answer that carries an agent token's secret.
struct AgentTokenIssued {
  std::string id;
  SecretString token;
  std::string created_at;
};

struct AgentTokenSummary {
  std::string id;
  std::string created_at;
};

const json::RecordTable& record_table(json::Tag<Agent>);
const json::RecordTable& record_table(json::Tag<AgentTokenIssued>);
const json::RecordTable& record_table(json::Tag<AgentTokenSummary>);

json::ReadResult<Agent> deserialize_agent(json::Reader& reader);
json::ReadResult<std::vector<Agent>> read_agent_array(json::Reader& reader);
json::ReadResult<AgentTokenIssued> deserialize_agent_token_issued(json::Reader& reader);
json::ReadResult<AgentTokenSummary> deserialize_agent_token_summary(json::Reader& reader);
json::ReadResult<std::vector<AgentTokenSummary>> read_agent_token_summary_array(json::Reader& reader);

}  // namespace korvella::records
