#pragma once

#include <cstddef>
#include <cstdint>

// Memory about to be written, made ready ahead of the writes. On a virtual
// machine each first touch of a page is a trap to the hypervisor; a listing of
// ten thousand tasks touches hundreds of fresh pages, and megabytes of answer
// text thousands. Every call here is a hint: what the memory holds never
// changes, and where the system lacks the call the pages come on first touch
// as before.
namespace korvella::platform {

// The size of a large page: 2 MiB, the one the system backs anonymous memory
// with when asked (x86-64 and arm64 with 4 KiB base pages).
inline constexpr std::size_t k_large_page = 2 * 1024 * 1024;

// The whole pages of `page` bytes (a power of two) inside [start, start +
// size): the start rounded up and the end rounded down. Empty (size 0) when
// none fits. A page reaching outside the range could be memory the caller
// does not own.
struct PageRange {
  std::uintptr_t start = 0;
  std::size_t size = 0;
};
PageRange whole_pages_within(std::uintptr_t start, std::size_t size, std::size_t page);

// Makes present, in one system call, the pages wholly inside [data, data + bytes).
void make_present(void* data, std::size_t bytes) noexcept;

// Makes about `bytes` of the allocator's heap present for the many small blocks
// about to be allocated (the texts of records): a block that size is taken,
// made present and given back, and the allocator carves the next small blocks
// from it. Only as good as the allocator's reuse of freed memory.
void make_heap_room_present(std::size_t bytes) noexcept;

// Asks for the whole large pages inside the range to be backed by large pages:
// a buffer of megabytes written once from start to end then takes one page
// fault per 2 MiB instead of one per 4 KiB. Only for memory the caller owns and
// writes soon: a large page is taken whole as soon as one byte of it is written.
void prefer_large_pages(void* start, std::size_t size) noexcept;

}  // namespace korvella::platform
