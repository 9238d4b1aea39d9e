#include "base/secret.hpp"

#include <cstring>

namespace korvella {

void wipe(void* data, std::size_t size) {
  // explicit_bzero is glibc's store that survives optimisation even when the
  // memory is freed right after.
  if (data != nullptr && size > 0) ::explicit_bzero(data, size);
}

bool equal_in_constant_time(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  // Every byte is visited whatever differs; the volatile accumulator keeps the
  // compiler from stopping at the first difference.
  volatile std::uint8_t difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference = static_cast<std::uint8_t>(difference | (a[i] ^ b[i]));
  return difference == 0;
}

}  // namespace korvella
