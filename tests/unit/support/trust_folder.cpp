/*
 * Derives fingerprints and keyrings from single fill bytes.
 */
#include "support/trust_folder.hpp"

#include "crypto/key_fingerprint.hpp"

namespace korvella::testing {

std::string key_fingerprint_of(std::uint8_t fill) { return crypto::resource_key_fingerprint(key_of(fill)); }

crypto::ResourceKeyring ring_of(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> keys) {
  crypto::ResourceKeyring ring;
  // A repeated epoch keeps its last key: {1, 5}, {1, 6} leaves key_of(6).
  for (const auto& [epoch, fill] : keys) ring.insert_or_assign(epoch, key_of(fill));
  return ring;
}

}  // namespace korvella::testing
