#include "platform/large_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korvella::platform {
namespace {

// Only whole large pages inside the range may be offered: a page that reached
// outside it would take memory the caller does not own.
TEST(LargePages, OnlyWholeLargePagesInsideTheRange) {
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
      {2 * mib, 2 * mib - 1, 0, 0},          // one byte short of a whole page
      {2 * mib + 1, 4 * mib, 4 * mib, 1},    // start rounded up, end rounded down
      {3 * mib, 2 * mib, 0, 0},              // spans a boundary, holds no whole page
      {3 * mib, 3 * mib, 4 * mib, 1},
      {1 * mib, 11 * mib, 2 * mib, 5},
      {2 * mib - 4096, 8 * mib + 4096, 2 * mib, 4},
      {UINTPTR_MAX - mib, 4 * mib, 0, 0},    // would run past the end of memory
  };
  for (const Case& c : cases) {
    const PageRange range = large_pages_within(c.start, c.size);
    EXPECT_EQ(range.size, c.pages * k_large_page) << c.start << " + " << c.size;
    if (c.pages > 0) {
      EXPECT_EQ(range.start, c.first) << c.start << " + " << c.size;
    }
  }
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
