#pragma once

#include <optional>
#include <string>

#include "crypto/secret.hpp"
#include "json/type_info.hpp"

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
  crypto::SecretString token;
  std::string created_at;
};

struct AgentTokenSummary {
  std::string id;
  std::string created_at;
};

const json::RecordTable& record_table(json::Tag<Agent>);
const json::RecordTable& record_table(json::Tag<AgentTokenIssued>);
const json::RecordTable& record_table(json::Tag<AgentTokenSummary>);

}  // namespace korvella::records
