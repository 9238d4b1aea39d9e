/*
 * Checks that a new file is written piece by piece with the mode asked for, and that a name
 * already taken is refused. Each test works in its own temporary folder and looks at the result
 * through the standard library rather than through the class under test.
 */
#include "platform/exclusive_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace korvella::platform {
namespace {

namespace fs = std::filesystem;

std::string read_back(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ExclusiveFile, WritesPiecesIntoANewFileWithTheGivenMode) {
  testing::TempDir dir;
  auto file = ExclusiveFile::create(dir.path() / "f", 0700);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write(as_bytes("one ")));
  ASSERT_TRUE(file->write(as_bytes("two")));
  ASSERT_TRUE(file->finish());
  EXPECT_EQ(read_back(dir.path() / "f"), "one two");
  EXPECT_EQ(fs::status(dir.path() / "f").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(ExclusiveFile, NeverOpensAnExistingFileOrFollowsALink) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "existing") << "kept";
  // The link dangles: an open that followed it would create target, which the last check would
  // find.
  fs::create_symlink(dir.path() / "target", dir.path() / "link");
  for (const char* name : {"existing", "link"}) {
    auto file = ExclusiveFile::create(dir.path() / name, 0600);
    ASSERT_FALSE(file) << name;
    EXPECT_EQ(file.error().message, "File exists") << name;
  }
  EXPECT_EQ(read_back(dir.path() / "existing"), "kept");
  EXPECT_FALSE(fs::exists(dir.path() / "target"));
}

}  // namespace
}  // namespace korvella::platform
