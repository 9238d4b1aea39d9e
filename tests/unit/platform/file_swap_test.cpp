/*
 * Checks that a group of file swaps takes effect as a whole or not at all, using real files in a
 * temporary folder. Each test lays out sources and old targets, runs the group once, then compares
 * both file contents and the folder's full listing, so a leftover source or backup fails the test
 * too.
 */
#include "platform/file_swap.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace korvella::platform {
namespace {

namespace fs = std::filesystem;

std::string swap_read_back(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream closes at the end of the statement, so the bytes are on file before the
// caller goes on.
void put(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no set order; sorting lets the result be compared with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

FileSwap swap_of(const fs::path& dir, const std::string& name) {
  // Source, target, backup: "a" gives new-a, a and .old-a, all in one folder.
  return {dir / ("new-" + name), dir / name, dir / (".old-" + name)};
}

TEST(SwapInFiles, ReplacesEveryTargetAndDropsTheBackups) {
  testing::TempDir dir;
  put(dir.path() / "a", "old a");
  put(dir.path() / "new-a", "new a");
  // There is no old "b", so this swap covers a target that does not exist yet.
  put(dir.path() / "new-b", "new b");
  const FileSwap swaps[] = {swap_of(dir.path(), "a"), swap_of(dir.path(), "b")};
  ASSERT_TRUE(swap_in_files(swaps));
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(swap_read_back(dir.path() / "a"), "new a");
  EXPECT_EQ(swap_read_back(dir.path() / "b"), "new b");
}

TEST(SwapInFiles, AFailureUndoesTheEarlierSwapsAndNamesTheTarget) {
  testing::TempDir dir;
  put(dir.path() / "a", "old a");
  for (const char* name : {"new-a", "new-b", "new-c"}) put(dir.path() / name, name);
  // A non-empty folder cannot be replaced by a file.
  fs::create_directory(dir.path() / "c");
  put(dir.path() / "c" / "inside", "x");
  // "c" comes last so that "a" and "b" are already swapped when it fails.
  const FileSwap swaps[] = {swap_of(dir.path(), "a"), swap_of(dir.path(), "b"), swap_of(dir.path(), "c")};

  auto swapped = swap_in_files(swaps);
  ASSERT_FALSE(swapped);
  EXPECT_TRUE(swapped.error().message.starts_with("could not replace " + (dir.path() / "c").string() + ": "))
      << swapped.error().message;
  EXPECT_EQ(swap_read_back(dir.path() / "a"), "old a");
  EXPECT_FALSE(fs::exists(dir.path() / "b"));  // it did not exist before
  EXPECT_EQ(swap_read_back(dir.path() / "c" / "inside"), "x");
  // The moved sources are gone with the undo; the one never moved stays; no backup is left.
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a", "c", "new-c"}));
}

}  // namespace
}  // namespace korvella::platform
