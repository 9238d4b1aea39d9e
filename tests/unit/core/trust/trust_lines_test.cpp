#include "core/sharing/state_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace korvella::core::sharing {
namespace {

TEST(StateFiles, EntriesComeBackWithoutCommentsInAnOwnerOnlyFileOfANewFolder) {
  const testing::TempDir dir;
  const auto file = dir.path() / "new" / "state";
  ASSERT_TRUE(read_state_entries(file));
  EXPECT_TRUE(read_state_entries(file)->empty());  // no file yet

  const std::vector<StateEntry> entries = {{"r1", "3", "ab:cd"}, {"r2", "0", "ef"}};
  ASSERT_TRUE(write_state_entries(file, "first line\nsecond line", entries));
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "# first line\n# second line\nr1 3 ab:cd\nr2 0 ef\n");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  std::ofstream(file, std::ios::app) << "\n   \n#  a note\n  r3   1  x  \n";
  const auto read = read_state_entries(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (std::vector<StateEntry>{{"r1", "3", "ab:cd"}, {"r2", "0", "ef"}, {"r3", "1", "x"}}));
}

TEST(StateFiles, OnlyIdCharactersMayBeginAnEntry) {
  for (const std::string_view id : {"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", "u_1", "A"})
    EXPECT_TRUE(is_state_id(id)) << id;
  using namespace std::string_view_literals;
  for (const std::string_view id : {""sv, "a b"sv, "a\nb"sv, "a:b"sv, "../x"sv, "a\0b"sv})
    EXPECT_FALSE(is_state_id(id)) << id;
  EXPECT_FALSE(is_state_id(std::string(129, 'a')));
}

TEST(StateFiles, AFileThatCannotBeReadIsAnErrorNamingIt) {
  const testing::TempDir dir;
  const auto file = dir.path() / "state";
  std::filesystem::create_directory(file);  // exists, but is no file
  const auto read = read_state_entries(file);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().display().rfind("configuration error: could not read " + file.string() + ": ", 0), 0u)
      << read.error().display();
}

}  // namespace
}  // namespace korvella::core::sharing
