#pragma once

#include <cstdint>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/sharing/keyrings.hpp"
#include "records/resource_kind.hpp"
#include "session/session.hpp"

// The key epochs this device advanced. After a revocation the owner seals new
// content under the key it just made; a service that later served an older
// key as that epoch (or hid the epoch) would have it seal for the member who
// left. So the device remembers, per resource, the newest epoch it advanced to
// and a fingerprint of that key, and every key ring the service serves is
// checked against it and for a key under two epochs.
namespace korvella::core::sharing {

// The file in the configuration folder: "resource-id epoch fingerprint" a line.
inline constexpr std::string_view k_advanced_epochs_file = "advanced-key-epochs";

// Notes that this device advanced the resource's key to `epoch`. Without a
// configuration folder nothing is noted.
[[nodiscard]] Result<void> remember_advanced_epoch(const session::Session& session, std::string_view resource_id,
                                                   std::uint8_t epoch, ByteView key);

// The owner door's current key of a resource: refused when it is older than the
// epoch this device advanced to, when at that epoch it is another key, or when a
// newer epoch holds the very key of that one.
[[nodiscard]] Result<void> check_owner_key(const session::Session& session, records::ResourceKind kind,
                                           std::string_view resource_id, const KeyAtEpoch& key);

// A ring of a resource: refused when two epochs hold the same key; an owner's
// ring also when it lacks the epoch this device advanced to or holds another key
// there.
enum class RingDoor { owner, other };
[[nodiscard]] Result<void> check_served_ring(const session::Session& session, records::ResourceKind kind,
                                             std::string_view resource_id, const ResourceKeyring& ring,
                                             RingDoor door);

}  // namespace korvella::core::sharing
