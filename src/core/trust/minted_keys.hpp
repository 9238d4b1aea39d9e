#pragma once

#include <cstdint>
#include <span>
#include <string_view>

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
// made; another key takes its place only when this machine noted that key for
// no other resource and no other epoch (an owner's copy carries no associated
// data, so the service could serve a key this machine holds for another of its
// resources as this one), and the command says so once on standard error;
// otherwise it is refused, naming the notes and lines that hold the two keys.
// `unchecked` are epochs the trust checks pass over.
[[nodiscard]] Result<void> check_minted_keys(TrustState& state, records::ResourceKind kind,
                                             std::string_view resource_id,
                                             const crypto::ResourceKeyring& ring,
                                             std::span<const std::uint8_t> unchecked);

}  // namespace korvella::core::trust
