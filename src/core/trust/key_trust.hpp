#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/trust/trust_state.hpp"
#include "crypto/resource_keyring.hpp"
#include "records/resource_kind.hpp"

// May I seal under this key? Every key a door gives for a resource's own
// epochs (the owner's wrapped copies, the epoch keys sealed to a member, the
// key a grant carries, an organization's copies, a child key wrapped at its
// own epoch) is held against the other keys of the same answer and against the
// key ledger of this machine, and noted there when new.
namespace korvella::core::trust {

// Which door gave the keys: only the owner's copies must reach the epoch this
// machine advanced the resource to, since only the owner advances.
enum class KeyDoor { owner, other };

// Refused: one key under two epochs of the answer, or under another epoch than
// the one this machine saw it at; at an epoch this machine made, another key;
// from the owner's door, newest epochs below the one this machine advanced to.
// `unchecked` are epochs whose keys reached this machine through older child-key
// wraps, which file one child key at every parent epoch and bind no child
// epoch: they are neither checked nor noted. Keys that pass are noted as seen.
[[nodiscard]] Result<void> check_resource_keys(TrustState& state, records::ResourceKind kind,
                                               std::string_view resource_id,
                                               const crypto::ResourceKeyring& ring, KeyDoor door,
                                               std::span<const std::uint8_t> unchecked = {});

// A key this machine made for a resource (a first share, an advance), noted
// before it is sent anywhere (without a folder nothing is). Commands that
// advance a key require a folder first (`require_trust_folder`).
[[nodiscard]] Result<void> note_made_key(TrustState& state, records::ResourceKind kind,
                                         std::string_view resource_id, std::uint8_t epoch, ByteView key);

}  // namespace korvella::core::trust
