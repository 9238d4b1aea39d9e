#include "platform/memory_ahead.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace korvella::platform {
namespace {

const std::size_t k_page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// Whether each page of [pages, pages + count * page) is present.
std::vector<bool> presence(unsigned char* pages, std::size_t count) {
  std::vector<unsigned char> marks(count);
  EXPECT_EQ(::mincore(pages, count * k_page, marks.data()), 0);
  std::vector<bool> present(count);
  for (std::size_t i = 0; i < count; ++i) present[i] = (marks[i] & 1) != 0;
  return present;
}

class FreshPages : public ::testing::Test {
 protected:
  static constexpr std::size_t k_count = 8;
  void SetUp() override {
    void* map = ::mmap(nullptr, k_count * k_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    m_pages = static_cast<unsigned char*>(map);
  }
  void TearDown() override { ::munmap(m_pages, k_count * k_page); }
  unsigned char* m_pages = nullptr;
};

// Only the pages wholly inside the range come in: a page the range only
// touches at either end may belong to memory nobody asked about.
TEST_F(FreshPages, OnlyWholePagesInsideTheRangeBecomePresent) {
  ASSERT_EQ(presence(m_pages, k_count), std::vector<bool>(k_count, false));
  make_present(m_pages + k_page + 1, 4 * k_page);
  // Pages 2, 3 and 4 lie wholly inside; 1 and 5 only in part.
  EXPECT_EQ(presence(m_pages, k_count),
            std::vector<bool>({false, false, true, true, true, false, false, false}));
}

// Pages already written keep their bytes; the others come in as zeros.
TEST_F(FreshPages, WhatThePagesHoldStaysAsItWas) {
  for (std::size_t page = 0; page < k_count; page += 2)
    for (std::size_t i = 0; i < k_page; i += 97)
      m_pages[page * k_page + i] = static_cast<unsigned char>(page + i % 13 + 1);
  make_present(m_pages, k_count * k_page);
  EXPECT_EQ(presence(m_pages, k_count), std::vector<bool>(k_count, true));
  for (std::size_t page = 0; page < k_count; ++page)
    for (std::size_t i = 0; i < k_page; ++i) {
      const bool written = page % 2 == 0 && i % 97 == 0;
      ASSERT_EQ(m_pages[page * k_page + i], written ? static_cast<unsigned char>(page + i % 13 + 1) : 0)
          << page << " " << i;
    }
}

TEST_F(FreshPages, RangesWithinOnePageOrEmptyLeaveEverythingAlone) {
  make_present(m_pages + 1, k_page - 1);
  make_present(m_pages + 3 * k_page, 0);
  make_present(nullptr, 0);
  EXPECT_EQ(presence(m_pages, k_count), std::vector<bool>(k_count, false));
}

// The room is lent and given back: blocks allocated before keep their bytes,
// and blocks allocated after it are whole blocks of their own.
TEST(HeapRoom, BlocksBeforeAndAfterKeepTheirBytes) {
  std::vector<std::vector<char>> blocks;
  auto fill = [&](int from, int to) {
    for (int i = from; i < to; ++i)
      blocks.emplace_back(static_cast<std::size_t>(24 + i % 200), static_cast<char>(i));
  };
  fill(0, 500);
  make_heap_room_present(std::size_t{1} << 20);
  fill(500, 5000);
  for (int i = 0; i < 5000; ++i)
    ASSERT_EQ(blocks[static_cast<std::size_t>(i)],
              std::vector<char>(static_cast<std::size_t>(24 + i % 200), static_cast<char>(i)))
        << i;
}

// Only whole large pages inside the range may be offered: a page that reached
// outside it would take memory the caller does not own.
TEST(WholePages, OnlyWholePagesInsideTheRangeOfEitherSize) {
  constexpr std::uintptr_t mib = 1024 * 1024;
  struct Case {
    std::uintptr_t start;
    std::size_t size;
    std::uintptr_t first;
    std::size_t pages;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {2 * mib, 2 * mib, 2 * mib, 1},
      {2 * mib, 2 * mib - 1, 0, 0},        // one byte short of a whole page
      {2 * mib + 1, 4 * mib, 4 * mib, 1},  // start rounded up, end rounded down
      {3 * mib, 2 * mib, 0, 0},            // spans a boundary, holds no whole page
      {3 * mib, 3 * mib, 4 * mib, 1},
      {1 * mib, 11 * mib, 2 * mib, 5},
      {2 * mib - 4096, 8 * mib + 4096, 2 * mib, 4},
      {UINTPTR_MAX - mib, 4 * mib, 0, 0},  // would run past the end of memory
  };
  for (const Case& c : cases) {
    const PageRange range = whole_pages_within(c.start, c.size, k_large_page);
    EXPECT_EQ(range.size, c.pages * k_large_page) << c.start << " + " << c.size;
    if (c.pages > 0) {
      EXPECT_EQ(range.start, c.first) << c.start << " + " << c.size;
    }
  }
  // The same rule at the base page size.
  EXPECT_EQ(whole_pages_within(4096 + 1, 4 * 4096, 4096).start, 2u * 4096);
  EXPECT_EQ(whole_pages_within(4096 + 1, 4 * 4096, 4096).size, 3u * 4096);
  EXPECT_EQ(whole_pages_within(1, 4095, 4096).size, 0u);
}

// Offering large pages changes how memory is backed, never what it holds, and
// an offer the system cannot take is no failure.
TEST(LargePages, MemoryKeepsWhatIsWrittenToIt) {
  std::string text;
  text.reserve(9 * k_large_page);
  prefer_large_pages(text.data(), text.capacity());
  for (int i = 0; text.size() < 8 * k_large_page; ++i) text += "line " + std::to_string(i) + "\n";
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n';
  EXPECT_EQ(text.substr(0, 14), "line 0\nline 1\n");
  EXPECT_GT(lines, 1000000u);
  prefer_large_pages(nullptr, 0);
  prefer_large_pages(text.data() + 1, 100);
}

}  // namespace
}  // namespace korvella::platform
