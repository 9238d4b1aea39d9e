#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/trust/trust_state.hpp"

// May I seal to this agent? The service lists every agent's key, so it could
// list one of its own. The machine that made an agent keeps the agent's secret
// (its key bundle, in the credential store): a listed key is the agent's when
// it is the public half of that secret. Another machine of the user has no
// bundle to check against: it pins the keys it first sealed to, by agent id,
// and holds every later listing to them.
namespace korvella::core::trust {

enum class AgentKeyRule {
  // The account data key opens everything: sealed only to a key this machine
  // can check, so a machine without the bundle refuses.
  bundle_required,
  // A share's key: checked against the bundle where it is kept, else against
  // the agent's pin (made on the first seal).
  pinned_without_bundle,
};

// The keys the service lists for an agent, as text.
struct ListedAgentKeys {
  std::string_view agent_id;
  std::string_view sealing;                 // X25519, base64
  std::optional<std::string_view> signing;  // Ed25519, base64, when listed
};

// The key to seal to, checked.
struct CheckedAgentKey {
  Bytes sealing_key;
  // No bundle here and no pin before this operation: the key is taken on the
  // service's word this once (and pinned in `state` for the caller to commit
  // before it seals).
  bool first_seen = false;
};

// `what` names what would be sealed, for the refusal ("the account key").
[[nodiscard]] Result<CheckedAgentKey> check_agent_key(TrustState& state, const ListedAgentKeys& listed,
                                                      const std::optional<SecretBytes>& kept_secret,
                                                      AgentKeyRule rule, std::string_view what);

}  // namespace korvella::core::trust
