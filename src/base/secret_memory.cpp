#include "base/secret_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KORVELLA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KORVELLA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KORVELLA_POISON(p, n) ((void)(p), (void)(n))
#define KORVELLA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace korvella {
namespace {

// Blocks of 16 bytes to 64 KiB, in powers of two, are carved from 1 MiB chunks.
constexpr std::size_t k_smallest_block = 16;
constexpr std::size_t k_largest_block = std::size_t{64} << 10;
constexpr std::size_t k_class_count = std::countr_zero(k_largest_block / k_smallest_block) + 1;
constexpr std::size_t k_chunk_bytes = std::size_t{1} << 20;

std::size_t page_rounded(std::size_t bytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

// A private anonymous mapping that core dumps leave out. Locking it is a bonus:
// a refused mlock (RLIMIT_MEMLOCK) leaves it swappable but still out of dumps.
std::byte* map_secret_pages(std::size_t bytes) {
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  (void)::madvise(pages, bytes, MADV_DONTDUMP);
  (void)::mlock(pages, bytes);
  return static_cast<std::byte*>(pages);
}

std::size_t class_of(std::size_t bytes) {
  const std::size_t block = std::bit_ceil(std::max(bytes, k_smallest_block));
  return static_cast<std::size_t>(std::countr_zero(block / k_smallest_block));
}

std::size_t block_size(std::size_t size_class) { return k_smallest_block << size_class; }

// Freed blocks are kept for reuse per size class; chunks are never unmapped, as
// a command's secrets are few and the process is short-lived.
class SmallBlocks {
 public:
  std::byte* take(std::size_t bytes) {
    const std::size_t size_class = class_of(bytes);
    std::lock_guard lock(m_mutex);
    auto& free = m_free[size_class];
    if (!free.empty()) {
      std::byte* block = free.back();
      free.pop_back();
      return block;
    }
    const std::size_t size = block_size(size_class);
    if (m_chunk_left < size) {
      // What is left of the old chunk is too small for this class; it stays unused.
      m_chunk_next = map_secret_pages(k_chunk_bytes);
      m_chunk_left = k_chunk_bytes;
      KORVELLA_POISON(m_chunk_next, m_chunk_left);
    }
    std::byte* block = m_chunk_next;
    m_chunk_next += size;
    m_chunk_left -= size;
    return block;
  }

  void give_back(std::byte* block, std::size_t bytes) {
    const std::size_t size_class = class_of(bytes);
    std::lock_guard lock(m_mutex);
    m_free[size_class].push_back(block);
  }

 private:
  std::mutex m_mutex;
  std::array<std::vector<std::byte*>, k_class_count> m_free;
  std::byte* m_chunk_next = nullptr;
  std::size_t m_chunk_left = 0;
};

SmallBlocks& small_blocks() {
  // Never destroyed: buffers in static objects may be released after exit starts.
  static auto* blocks = new SmallBlocks();
  return *blocks;
}

}  // namespace

void* allocate_secret_memory(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes > k_largest_block) return map_secret_pages(page_rounded(bytes));
  std::byte* block = small_blocks().take(bytes);
  // Only the bytes asked for are usable: the sanitizer still sees an overrun.
  KORVELLA_UNPOISON(block, bytes);
  return block;
}

void release_secret_memory(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes == 0) bytes = 1;
  if (bytes > k_largest_block) {
    ::munmap(block, page_rounded(bytes));
    return;
  }
  KORVELLA_POISON(block, block_size(class_of(bytes)));
  try {
    small_blocks().give_back(static_cast<std::byte*>(block), bytes);
  } catch (const std::bad_alloc&) {
    // No room to remember the block: it stays unused, never handed out twice.
  }
}

}  // namespace korvella
