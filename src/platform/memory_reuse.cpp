#include "platform/memory_reuse.hpp"

#include <malloc.h>

namespace korvella::platform {

void keep_freed_memory_for_reuse() {
  // Setting either disables glibc's own adjustment of both, so both are set.
  constexpr int k_direct_from_system = 4 * 1024 * 1024;
  constexpr int k_kept_at_most = 64 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, k_direct_from_system);
  mallopt(M_TRIM_THRESHOLD, k_kept_at_most);
}

}  // namespace korvella::platform
