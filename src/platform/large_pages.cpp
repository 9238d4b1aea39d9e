#include "platform/large_pages.hpp"

#include <sys/mman.h>

namespace korvella::platform {

PageRange large_pages_within(std::uintptr_t start, std::size_t size) {
  constexpr std::uintptr_t mask = k_large_page - 1;
  if (size > UINTPTR_MAX - start) size = UINTPTR_MAX - start;
  const std::uintptr_t first = (start + mask) & ~mask;
  const std::uintptr_t end = (start + size) & ~mask;
  if (first < start || end <= first) return {};
  return {first, end - first};
}

void prefer_large_pages(void* start, std::size_t size) {
  const PageRange range = large_pages_within(reinterpret_cast<std::uintptr_t>(start), size);
  if (range.size == 0) return;
#ifdef MADV_HUGEPAGE
  // A refusal (no large pages configured, an older kernel) leaves the memory
  // as it was, in ordinary pages.
  (void)::madvise(reinterpret_cast<void*>(range.start), range.size, MADV_HUGEPAGE);
#endif
}

}  // namespace korvella::platform
