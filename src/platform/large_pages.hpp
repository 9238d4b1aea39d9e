#pragma once

#include <cstddef>
#include <cstdint>

namespace korvella::platform {

// The size of a large page: 2 MiB, the one the system backs anonymous memory
// with when asked (x86-64 and arm64 with 4 KiB base pages).
inline constexpr std::size_t k_large_page = 2 * 1024 * 1024;

// The whole large pages inside [start, start + size): the start rounded up and
// the end rounded down to a large page. Empty (size 0) when none fits.
struct PageRange {
  std::uintptr_t start = 0;
  std::size_t size = 0;
};
PageRange large_pages_within(std::uintptr_t start, std::size_t size);

// Asks the system to back the whole large pages inside the range with large
// pages. A buffer of megabytes written once from start to end then takes one
// page fault per 2 MiB instead of one per 4 KiB; on a virtual machine, where a
// fault is dear, those faults cost more than writing the bytes. Only for
// memory the caller owns and writes soon: a large page is taken whole as soon
// as one byte of it is written. Best effort: nothing happens where the system
// does not offer it.
void prefer_large_pages(void* start, std::size_t size);

}  // namespace korvella::platform
