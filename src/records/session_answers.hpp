#pragma once

#include <string>

#include "json/type_info.hpp"

namespace korvella::records {

// The service's client-version answer: the current release and the lowest one
// it still accepts, as texts.
struct ClientVersionResponse {
  std::string current;
  std::string minimum;
};
const json::RecordTable& record_table(json::Tag<ClientVersionResponse>);

// The account's data key sealed to an agent's X25519 key (a sealed box in
// standard base64).
struct AgentSealedDekResponse {
  std::string sealed_dek;
};
const json::RecordTable& record_table(json::Tag<AgentSealedDekResponse>);

}  // namespace korvella::records
