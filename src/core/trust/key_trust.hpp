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

// Which door gave the keys. The owner's copies are held to the shape of an
// owner's ring: only the owner advances, one epoch at a time, and keeps a copy
// at every epoch.
enum class KeyDoor { owner, other };

// Whether the keys that pass the checks are noted. Keys no grant vouched for
// (the member's epoch keys while the service withholds the grant's sealed
// material) are checked against what is noted and used, but not remembered:
// the first key noted at an epoch stays its key.
enum class NoteKeys { yes, no };

// Refused: one key under two epochs of the answer, or under another epoch than
// the one this machine saw it at; at an epoch this machine made, advanced to or
// opened, another key (an epoch's key never changes). From the owner's door
// also: newest epochs below the one this machine advanced to; a project's ring
// without every epoch from 0 to its newest, a task's without every epoch from
// its lowest to its newest (a task's key starts at its project's epoch); a
// ring without an epoch this machine made, or without one it noted from the
// ring's lowest on. `unchecked` are epochs whose keys reached this machine
// through older child-key wraps, which file one child key at every parent
// epoch and bind no child epoch: they are neither checked nor noted. Keys that
// pass are noted as seen. A refusal that a line of the ledger decides names
// that line and the way back (way_back.hpp).
[[nodiscard]] Result<void> check_resource_keys(TrustState& state, records::ResourceKind kind,
                                               std::string_view resource_id,
                                               const crypto::ResourceKeyring& ring, KeyDoor door,
                                               std::span<const std::uint8_t> unchecked = {},
                                               NoteKeys note = NoteKeys::yes);

// At the epoch of a member's grant whose owner signature held, the key the
// grant carries is that epoch's key: another key the ring holds at that epoch
// (an epoch key the service sealed to the member itself) is refused, naming
// both fingerprints.
[[nodiscard]] Result<void> check_grant_epoch(records::ResourceKind kind, std::string_view resource_id,
                                             const crypto::ResourceKeyring& ring, std::uint8_t epoch,
                                             ByteView grant_key);

// Whether this machine holds exactly this key noted at that epoch of the
// resource, the command's own notes included. A key reached only through one
// it does not hold noted (a key no grant vouched for) is used, not noted,
// itself: whoever gave the key it was opened with chose it.
[[nodiscard]] Result<bool> holds_noted_key(TrustState& state, records::ResourceKind kind,
                                           std::string_view resource_id, std::uint8_t epoch, ByteView key);

// A key this machine made for a resource (an advance), noted once the service
// took it (without a folder nothing is; a first share's key waits as pending
// until then, minted_keys.hpp). It takes the place of a key noted at that
// epoch before: the service took this one there. Commands that advance a key
// require a folder first (`require_trust_folder`).
[[nodiscard]] Result<void> note_made_key(TrustState& state, records::ResourceKind kind,
                                         std::string_view resource_id, std::uint8_t epoch, ByteView key);

}  // namespace korvella::core::trust
