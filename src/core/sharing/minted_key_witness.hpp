#pragma once

#include <span>
#include <string_view>

#include "base/cli_error.hpp"
#include "core/sharing/keyrings.hpp"
#include "core/trust/trust_state.hpp"
#include "records/resource_kind.hpp"
#include "session/session.hpp"

// What lets a machine take the key another of the owner's machines made for a
// resource in place of the one a first share made here (core/trust's
// minted_keys.hpp): the resource's own content, sealed under that device's key
// and bound to the resource's id, which no key of another resource opens. The
// owner's copies name no resource, so the ring alone cannot tell a key of the
// resource from a key of another.
namespace korvella::core::sharing {

// Where the ring gives another key at an epoch whose key is pending here, reads
// the resource's current content (a task's own, a project's name) and, when it
// opens under the ring's key at the epoch it is sealed at (the pending epoch,
// or one the other device moved the key on to since), notes in `trust` that
// the ring's key at the pending epoch is witnessed for this command. Asks
// nothing otherwise. A read that fails is returned; a resource not found, or
// content that does not open, witnesses nothing.
[[nodiscard]] Result<void> witness_minted_keys(session::Session& session, trust::TrustState& trust,
                                               records::ResourceKind kind, std::string_view resource_id,
                                               const ResourceKeyring& ring,
                                               std::span<const std::uint8_t> unchecked = {});

}  // namespace korvella::core::sharing
