#pragma once

#include <span>
#include <string_view>

#include "base/cli_error.hpp"
#include "core/trust/trust_state.hpp"
#include "crypto/resource_keyring.hpp"
#include "records/resource_kind.hpp"

// An epoch's key never changes: a key served at an epoch the ledger holds
// another key of is refused. An earlier build may have noted several keys at
// one epoch (the first line is the epoch's key, the later ones are dropped at
// the next write), and a ring may hold several such epochs, so the refusal
// names every line that holds another key at an epoch the ring holds: removing
// those lines is enough for the same command to take the service's keys.
namespace korvella::core::trust {

// Refused, naming the lines, when the ledger holds another key at any epoch of
// the ring (passing over `unchecked`). Within one command the same lines give
// the same refusal, whichever key the service gives at each read.
[[nodiscard]] Result<void> check_noted_epoch_keys(TrustState& state, records::ResourceKind kind,
                                                  std::string_view resource_id,
                                                  const crypto::ResourceKeyring& ring,
                                                  std::span<const std::uint8_t> unchecked);

}  // namespace korvella::core::trust
