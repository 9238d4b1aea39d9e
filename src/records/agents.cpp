/*
 * Describes agents and their tokens as JSON records and gives typed entry points for reading them.
 * Each reader fixes the type for json::read and hands its result on untouched, so a failure
 * reaches the caller as json::read reported it. The element tables also serve the array readers,
 * because a vector needs no table of its own.
 */
#include "records/agents.hpp"

#include "json/codec.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<Agent>) {
  using R = Agent;
  // A missing revokedAt leaves the optional empty, which is the state of an active agent.
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::encrypted_content>("encryptedContent", defaulted),
      field<&R::x25519_public_key>("x25519PublicKey", required),
      field<&R::ed25519_public_key>("ed25519PublicKey", defaulted),
      field<&R::created_at>("createdAt", required),
      field<&R::revoked_at>("revokedAt", defaulted),
  };
  static constexpr json::RecordTable table{"Agent", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<AgentTokenIssued>) {
  using R = AgentTokenIssued;
  // The token goes into a SecretString while its neighbours are plain strings; a change of the
  // member's type must keep it out of ordinary text.
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::token>("token", required),
      field<&R::created_at>("createdAt", required),
  };
  static constexpr json::RecordTable table{"AgentTokenIssued", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<AgentTokenSummary>) {
  using R = AgentTokenSummary;
  // Has the id and creation time of AgentTokenIssued but no token entry, so a token listing has no
  // member that could hold the secret.
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::created_at>("createdAt", required),
  };
  static constexpr json::RecordTable table{"AgentTokenSummary", fields};
  return table;
}

json::ReadResult<Agent> deserialize_agent(json::Reader& reader) { return json::read<Agent>(reader); }
json::ReadResult<std::vector<Agent>> read_agent_array(json::Reader& reader) {
  return json::read<std::vector<Agent>>(reader);
}
json::ReadResult<AgentTokenIssued> deserialize_agent_token_issued(json::Reader& reader) {
  return json::read<AgentTokenIssued>(reader);
}
json::ReadResult<AgentTokenSummary> deserialize_agent_token_summary(json::Reader& reader) {
  return json::read<AgentTokenSummary>(reader);
}
json::ReadResult<std::vector<AgentTokenSummary>> read_agent_token_summary_array(json::Reader& reader) {
  return json::read<std::vector<AgentTokenSummary>>(reader);
}

}  // namespace korvella::records
