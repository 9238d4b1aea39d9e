/*
 * Zeroes memory through sodium_memzero, which optimisers do not drop as a dead store.
 */
#include "crypto/secret.hpp"

#include <sodium.h>

namespace korvella::crypto {

void wipe(void* data, std::size_t size) {
  if (data != nullptr && size > 0) sodium_memzero(data, size);
}

}  // namespace korvella::crypto
