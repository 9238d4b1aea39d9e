#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/trust/trust_state.hpp"
#include "crypto/resource_keyring.hpp"
#include "records/resource_kind.hpp"

// The keys a first share mints here (a task's or a project's key at its first
// epoch), from their making to the service's word that it took them. Noted as
// made before the service took one, a key whose request failed, or never
// landed, would be held against the key another of the owner's machines made
// for the same resource, and lock this machine out of it; so a minted key waits
// as pending (pending_keys.hpp) and the service's answer, or the key it serves
// at that epoch, decides.
namespace korvella::core::trust {

// A key a first share made, kept as pending before it is sent: the commit that
// writes it stops the share before its first request when the trust files
// cannot be written. An id that cannot be noted is refused.
[[nodiscard]] Result<void> note_pending_key(TrustState& state, records::ResourceKind kind,
                                            std::string_view resource_id, std::uint8_t epoch, ByteView key);

// The service answered the key request with success: the key is noted as made.
void note_taken_key(TrustState& state, records::ResourceKind kind, std::string_view resource_id,
                    std::uint8_t epoch, ByteView key);

// Holds the keys served for a resource against the keys pending here, at each
// epoch the ledger holds no key of: the pending key itself, served, is noted as
// made. Another key takes its place only when this machine noted no key of the
// ring for another resource or another epoch (an owner's copy carries no
// associated data, so the service could serve a key this machine holds for
// another of its resources as this one), and when the resource's own content
// was seen to open under the ring (`TrustState::witness`, which
// `keys_in_place_of_pending` says is needed); the lines that say so are given
// back, for the caller to say once every check of the ring passed. Otherwise it
// is refused, naming the notes and lines that hold the two keys. `unchecked`
// are epochs the trust checks pass over.
[[nodiscard]] Result<std::vector<std::string>> check_minted_keys(TrustState& state,
                                                                 records::ResourceKind kind,
                                                                 std::string_view resource_id,
                                                                 const crypto::ResourceKeyring& ring,
                                                                 std::span<const std::uint8_t> unchecked);

// The epochs of the ring at which a key made here is pending and the service
// gives another, each with the fingerprint of the key given: what only the
// resource's own content, opening under the ring, lets `check_minted_keys`
// take.
[[nodiscard]] Result<std::vector<PendingKey>> keys_in_place_of_pending(
    TrustState& state, records::ResourceKind kind, std::string_view resource_id,
    const crypto::ResourceKeyring& ring, std::span<const std::uint8_t> unchecked);

// An owner's ring is held to a pending key as to a key made here: it must hold
// the key's epoch (with that key, or with one `check_minted_keys` takes).
[[nodiscard]] Result<void> check_pending_epochs_served(TrustState& state, records::ResourceKind kind,
                                                       std::string_view resource_id,
                                                       const crypto::ResourceKeyring& ring);

}  // namespace korvella::core::trust
