#pragma once

#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "core/op_outcome.hpp"
#include "records/agents.hpp"
#include "session/session.hpp"

// Creating, renaming, revoking and deleting the account's agents. An agent's
// name is sealed under the account data key, bound to "agent:{id}"; its key
// pairs are made by the caller, whose device keeps the secret halves.

namespace korvella::core::agents {

inline constexpr std::string_view k_revoke_note =
    "Retires the agent (kill switch): later slices reject its API token and refuse to seal new grants to it. "
    "One-way.";
inline constexpr std::string_view k_delete_note = "Permanently deletes the agent principal row.";

// "agent:{id}", the binding of an agent's sealed name.
std::string agent_binding(std::string_view agent_id);

struct NewAgent {
  std::string id;  // a fresh version-7 UUID
  std::string_view name;
  std::string x25519_public_key;   // standard padded base64
  std::string ed25519_public_key;  // standard padded base64
};

// Seals the name and creates the agent; gives the service's record.
[[nodiscard]] Result<records::Agent> create_agent(session::Session& session, const NewAgent& agent);

// The agent is looked up among all agents, revoked ones too, also for a
// preview. Applied: the view of the agent as the service holds it afterwards.
[[nodiscard]] Result<OpOutcome> rename_agent(session::Session& session, std::string_view agent_id,
                                             std::string_view name, bool apply);

// Applied: the view of the revoked agent.
[[nodiscard]] Result<OpOutcome> revoke_agent(session::Session& session, std::string_view agent_id, bool apply);

// Applied: {"deleted": true, "id"}.
[[nodiscard]] Result<OpOutcome> delete_agent(session::Session& session, std::string_view agent_id, bool apply);

}  // namespace korvella::core::agents
