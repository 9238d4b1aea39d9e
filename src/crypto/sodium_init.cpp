#include "crypto/sodium_init.hpp"

#include <sodium.h>

#include <cstdlib>

namespace korvella::crypto {

void ensure_sodium() {
  // sodium_init only fails when no random source can be opened; nothing in this
  // layer can work then, and carrying on would hand out weak keys.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
}

}  // namespace korvella::crypto
