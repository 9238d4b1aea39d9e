#pragma once

#include <cstdint>
#include <optional>

#include "base/secret.hpp"
#include "crypto/resource_keyring.hpp"

// What every reader and writer of shared content does with a resource's keys:
// find the current one, find one epoch's, file a key, merge two rings.
namespace korvella::core::sharing {

using crypto::ResourceKeyring;

// One resource key with the epoch it belongs to; the key is this value's own copy.
struct KeyAtEpoch {
  SecretBytes key;
  std::uint8_t epoch = 0;
};

// An epoch as the service sends it, when it fits the one byte that a sealed
// blob's header and a key ring use. Anything else is nothing: filing such a key
// at some other epoch would replace the real key of that epoch.
std::optional<std::uint8_t> key_epoch_of(std::int64_t wire_epoch);

// The highest epoch and a copy of its key; nothing for an empty ring.
std::optional<KeyAtEpoch> current_key(const ResourceKeyring& ring);

// The key filed at one epoch, borrowed from the ring; nothing when absent.
const SecretBytes* key_at(const ResourceKeyring& ring, std::uint8_t epoch);

// Files a key at an epoch, replacing the one already there.
void insert_key(ResourceKeyring& ring, std::uint8_t epoch, SecretBytes key);

// Moves every entry of `from` into `into`; where `into` already holds an epoch
// its own key stays.
ResourceKeyring merge_epoch_keys(ResourceKeyring into, ResourceKeyring from);

// The first two epochs (lower first) that hold the same key. Every epoch's key
// is minted fresh, so a key under two epochs was served again by someone who
// held the older one.
struct RepeatedKey {
  std::uint8_t first = 0;
  std::uint8_t second = 0;
};
std::optional<RepeatedKey> repeated_key(const ResourceKeyring& ring);

}  // namespace korvella::core::sharing
