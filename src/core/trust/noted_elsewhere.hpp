#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "core/trust/trust_state.hpp"
#include "crypto/resource_keyring.hpp"
#include "records/resource_kind.hpp"

// Keys this machine noted for another resource or another epoch. An owner's
// copy of a key is wrapped under the account's data key and names no resource,
// so the owner's door can serve the key of any of the owner's resources as the
// key of another: a task's content would then be sealed under a project's key,
// and that key sealed to whoever the task is shared with. Every key is minted
// fresh for one epoch of one resource, so the ledger and the pending notes of
// first shares tell such a key apart.
namespace korvella::core::trust {

// Where this machine noted a key for something other than one epoch of one
// resource (the comparison is by id and epoch as the ledger writes them; a
// line of an earlier build, without a kind, counts for every kind of its id).
struct NotedElsewhere {
  std::string noted_for;  // "noted for task T epoch 0", "made for task T epoch 0 (note 2 of {file})"
  std::string where;      // "line 3 of {ledger} holds that key for task T epoch 0"
  std::string way_back;   // from a refusal it decides
};

// The first ledger line, else the first pending note, that holds the key of
// `fingerprint` for another resource or epoch than `kind` `resource_id` at
// `epoch`.
[[nodiscard]] Result<std::optional<NotedElsewhere>> noted_elsewhere(TrustState& state,
                                                                    std::string_view fingerprint,
                                                                    std::string_view kind,
                                                                    std::string_view resource_id,
                                                                    std::uint8_t epoch);

// The keys a door gives for a resource (the owner's door, whose copies name no
// resource; any door where another device's key is taken in the place of a
// pending one): one that the ledger does not hold at its epoch of this
// resource already, and that this machine noted for another resource (or, in
// a pending note, another epoch), is refused, naming the line or note that
// holds it. Keys at `unchecked` epochs are passed over.
// (A key the ledger holds at its very epoch was held to the others when it was
// noted; another epoch of the same resource is the ledger's own refusal.)
[[nodiscard]] Result<void> check_keys_noted_elsewhere(TrustState& state, records::ResourceKind kind,
                                                      std::string_view resource_id,
                                                      const crypto::ResourceKeyring& ring,
                                                      std::span<const std::uint8_t> unchecked);

}  // namespace korvella::core::trust
