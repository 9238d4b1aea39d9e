#pragma once

#include <optional>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"

// May I seal to this agent? The service lists every agent's key, so it could
// list one of its own. The machine that made an agent keeps the agent's secret
// (its key bundle, in the credential store): a listed key is the agent's when
// it is the public half of that secret.
namespace korvella::core::trust {

enum class AgentKeyRule {
  // The account data key opens everything: sealed only to a key this machine
  // can check, so a machine without the bundle refuses.
  bundle_required,
  // A share's key: checked where the bundle is kept.
  checked_when_kept,
};

// `what` names what would be sealed, for the refusal ("the account key").
[[nodiscard]] Result<void> check_agent_key(std::string_view agent_id, ByteView listed_key,
                                           const std::optional<SecretBytes>& kept_secret, AgentKeyRule rule,
                                           std::string_view what);

}  // namespace korvella::core::trust
