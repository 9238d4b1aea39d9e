#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"

namespace korvella::session {

// The key set drawn for a new agent on this device. The public halves are
// published with the agent; the secret halves stay here, as a key bundle.
struct AgentKeys {
  std::array<std::uint8_t, 32> x25519_pk{};
  std::array<std::uint8_t, 32> ed25519_pk{};
  SecretBytes x25519_sk;
  SecretBytes ed25519_sk;  // the 32-byte seed
};

[[nodiscard]] CryptoResult<AgentKeys> generate_agent_keys();

// {"ed25519Sk": base64, "x25519Sk": base64} as compact JSON, keys in ascending order.
SecretString encode_agent_key_bundle(const AgentKeys& keys);

// The agent's 32-byte X25519 secret key from its bundle; only "x25519Sk" is read.
[[nodiscard]] CryptoResult<SecretBytes> parse_agent_key_bundle(std::string_view text);

}  // namespace korvella::session
