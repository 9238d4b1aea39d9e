/*
 * Treats a ring as a map sorted by its one-byte epoch: the last entry is the current key, and a
 * lookup lends a pointer into the ring that lasts only while its entry does.
 */
#include "core/sharing/keyrings.hpp"

#include <utility>

namespace korvella::core::sharing {

std::optional<std::uint8_t> key_epoch_of(std::int64_t wire_epoch) {
  // Checked before the cast, which would file epoch 256 under 0 and -1 under 255.
  if (wire_epoch < 0 || wire_epoch > 255) return std::nullopt;
  return static_cast<std::uint8_t>(wire_epoch);
}

std::optional<KeyAtEpoch> current_key(const ResourceKeyring& ring) {
  if (ring.empty()) return std::nullopt;
  const auto& [epoch, key] = *ring.rbegin();
  return KeyAtEpoch{key, epoch};
}

const SecretBytes* key_at(const ResourceKeyring& ring, std::uint8_t epoch) {
  const auto it = ring.find(epoch);
  return it == ring.end() ? nullptr : &it->second;
}

void insert_key(ResourceKeyring& ring, std::uint8_t epoch, SecretBytes key) {
  ring.insert_or_assign(epoch, std::move(key));
}

ResourceKeyring merge_epoch_keys(ResourceKeyring into, ResourceKeyring from) {
  into.merge(from);  // keeps `into`'s entry where both hold an epoch
  return into;
}

std::optional<RepeatedKey> repeated_key(const ResourceKeyring& ring) {
  // The walk goes by the later epoch, so keys A, B, B, A at epochs 1 to 4 give 2 and 3, not 1 and
  // 4.
  for (auto later = ring.begin(); later != ring.end(); ++later) {
    for (auto earlier = ring.begin(); earlier != later; ++earlier) {
      if (equal_in_constant_time(earlier->second, later->second)) return RepeatedKey{earlier->first, later->first};
    }
  }
  return std::nullopt;
}

}  // namespace korvella::core::sharing
