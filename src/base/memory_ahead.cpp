/*
 * Asks the kernel to populate whole pages before they are written; failures are ignored, as both
 * functions are mere hints.
 */
#include "base/memory_ahead.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace korvella {

void make_present(void* data, std::size_t bytes) noexcept {
#if defined(MADV_POPULATE_WRITE)
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // Rounds inwards to whole pages: with 4096-byte pages, 10000 bytes at address 5000 give first
  // 8192 and last 12288, one page.
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + bytes) / page * page;
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

void make_heap_room_present(std::size_t bytes) noexcept {
  void* room = std::malloc(bytes);
  if (room == nullptr) return;
  make_present(room, bytes);
  std::free(room);
}

}  // namespace korvella
