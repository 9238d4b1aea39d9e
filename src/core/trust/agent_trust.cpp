#include "core/trust/agent_trust.hpp"

#include <fmt/format.h>

#include "base/try.hpp"
#include "crypto/key_fingerprint.hpp"
#include "crypto/sealed_box.hpp"

namespace korvella::core::trust {

Result<void> check_agent_key(std::string_view agent_id, ByteView listed_key,
                             const std::optional<SecretBytes>& kept_secret, AgentKeyRule rule,
                             std::string_view what) {
  if (!kept_secret) {
    if (rule == AgentKeyRule::checked_when_kept) return {};
    return std::unexpected(CliError::refused(
        fmt::format("this machine keeps no key bundle of agent {}, so it cannot tell the agent's key ({}) "
                    "from one the service chose; refusing to seal {} to it. Run the command on the machine "
                    "that made the agent",
                    agent_id, crypto::key_fingerprint(listed_key), what)));
  }
  TRY_ASSIGN(const auto secret, crypto::x25519_secret_of(*kept_secret));
  const auto derived = crypto::x25519_public_key(secret);
  if (!equal_in_constant_time(derived, listed_key)) {
    return std::unexpected(CliError::refused(
        fmt::format("the service answers an X25519 key for agent {} ({}) that is not the key of the agent's "
                    "secret stored on this device ({}); refusing to seal {} to it",
                    agent_id, crypto::key_fingerprint(listed_key), crypto::key_fingerprint(derived), what)));
  }
  return {};
}

}  // namespace korvella::core::trust
