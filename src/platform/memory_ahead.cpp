/*
 * Rounds a byte range inward to whole pages and hands them to madvise, using base pages to
 * populate memory and large pages to ask for huge-page backing.
 */
#include "platform/memory_ahead.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace korvella::platform {
namespace {

std::size_t base_page() {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

[[maybe_unused]] void advise_whole_pages(void* data, std::size_t bytes, std::size_t page, int advice) {
  const PageRange range = whole_pages_within(reinterpret_cast<std::uintptr_t>(data), bytes, page);
  // A refusal (an older kernel, no large pages configured) leaves the memory as it was.
  if (range.size > 0) (void)::madvise(reinterpret_cast<void*>(range.start), range.size, advice);
}

}  // namespace

PageRange whole_pages_within(std::uintptr_t start, std::size_t size, std::size_t page) {
  const std::uintptr_t mask = page - 1;
  // Cut so that start + size cannot wrap past zero.
  if (size > UINTPTR_MAX - start) size = UINTPTR_MAX - start;
  // With 4 KiB pages, start 0x1800 and size 0x3000 give first 0x2000 and end 0x4000: two pages.
  const std::uintptr_t first = (start + mask) & ~mask;
  const std::uintptr_t end = (start + size) & ~mask;
  // Rounding up near the top of the address space can wrap to zero, which first < start catches.
  if (first < start || end <= first) return {};
  return {first, end - first};
}

void make_present(void* data, std::size_t bytes) noexcept {
#if defined(MADV_POPULATE_WRITE)
  advise_whole_pages(data, bytes, base_page(), MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

void make_heap_room_present(std::size_t bytes) noexcept {
  void* room = std::malloc(bytes);
  if (room == nullptr) return;
  // Done before the free, while the block is still ours.
  make_present(room, bytes);
  std::free(room);
}

void prefer_large_pages(void* start, std::size_t size) noexcept {
#if defined(MADV_HUGEPAGE)
  advise_whole_pages(start, size, k_large_page, MADV_HUGEPAGE);
#else
  (void)start;
  (void)size;
#endif
}

}  // namespace korvella::platform
