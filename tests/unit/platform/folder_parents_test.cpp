#include "platform/folder_parents.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace korvella::platform {
namespace {

namespace fs = std::filesystem;

constexpr uid_t k_nobody = 65534;
constexpr std::string_view k_writable = "can be written by others and is not sticky";

// A directory of the temporary folder with the given mode (umask aside).
fs::path make_directory(const fs::path& path, mode_t mode) {
  fs::create_directories(path);
  EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
  return path;
}

struct FolderParents : ::testing::Test {
  testing::TempDir temp;
  fs::path real() const { return fs::canonical(temp.path()); }
};

TEST_F(FolderParents, EveryDirectoryOnTheWayDecidesLinksAndMissingFoldersIncluded) {
  const fs::path base = real();
  const fs::path own = make_directory(base / "own", 0700);
  make_directory(own / "cfg", 0700);
  fs::create_directory_symlink(own / "cfg", base / "link");
  const fs::path open_to_all = make_directory(base / "open", 0777);
  fs::create_directory_symlink(own / "cfg", open_to_all / "link");
  make_directory(base / "shared", 01777);
  make_directory(base / "team", 0770);
  struct Case {
    fs::path folder;
    std::optional<fs::path> real_path;  // none: the folder is not there
    std::optional<fs::path> unsafe;     // the parent named
  } cases[] = {
      {own / "cfg", own / "cfg", std::nullopt},
      {base / "link", own / "cfg", std::nullopt},  // judged where it really is
      {base / "own" / ".." / "own" / "cfg/", own / "cfg", std::nullopt},
      {base / "shared" / "cfg", std::nullopt, std::nullopt},  // sticky: only an entry's owner renames it
      {base / "team" / "cfg", std::nullopt, std::nullopt},    // writable by a group of the user's own
      {open_to_all / "cfg", std::nullopt, open_to_all},
      {open_to_all / "a" / "b" / "cfg", std::nullopt, open_to_all},  // as far as it exists
      {open_to_all / "link", std::nullopt, open_to_all},             // the link itself could be swapped
  };
  for (const auto& c : cases) {
    const auto place = judge_folder_place(c.folder);
    ASSERT_TRUE(place) << c.folder << ": " << place.error().message;
    if (c.unsafe) {
      ASSERT_TRUE(place->unsafe) << c.folder;
      EXPECT_EQ(place->unsafe->parent, *c.unsafe) << c.folder;
      EXPECT_EQ(place->unsafe->why, k_writable) << c.folder;
      continue;
    }
    EXPECT_FALSE(place->unsafe) << c.folder << ": " << place->unsafe->parent;
    EXPECT_EQ(place->real_path, c.real_path) << c.folder;
  }
}

TEST_F(FolderParents, ADirectoryOrALinkOfAnotherUserIsUnsafeEvenWhereOnlyItsOwnerCanChangeIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a directory to another user takes root";
  const fs::path theirs = make_directory(real() / "theirs", 0755);
  ASSERT_EQ(::chown(theirs.c_str(), k_nobody, k_nobody), 0);
  const auto place = judge_folder_place(theirs / "cfg");
  ASSERT_TRUE(place && place->unsafe);
  EXPECT_EQ(place->unsafe->parent, theirs);
  EXPECT_EQ(place->unsafe->why, "belongs to uid 65534, neither you nor root");

  // In a sticky folder nobody else can rename the link, but its owner can
  // point it elsewhere.
  const fs::path shared = make_directory(real() / "shared", 01777);
  const fs::path own = make_directory(real() / "own", 0700);
  fs::create_directory_symlink(own, shared / "link");
  ASSERT_EQ(::lchown((shared / "link").c_str(), k_nobody, k_nobody), 0);
  const auto linked = judge_folder_place(shared / "link" / "cfg");
  ASSERT_TRUE(linked && linked->unsafe);
  EXPECT_EQ(linked->unsafe->parent, shared / "link");
  EXPECT_EQ(linked->unsafe->why, "is a link of uid 65534, neither yours nor root's");
  ASSERT_EQ(::lchown((shared / "link").c_str(), 0, 0), 0);
  EXPECT_FALSE(judge_folder_place(shared / "link" / "cfg").value().unsafe);
}

// Nothing says who is in a group the system does not name, so whoever that
// is could write the directory.
TEST_F(FolderParents, ADirectoryWritableByAGroupNoEntryNamesIsUnsafe) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a directory to a group of no one's takes root";
  gid_t unnamed = 64000;
  while (::getgrgid(unnamed) != nullptr) ++unnamed;
  const fs::path team = make_directory(real() / "team", 0770);
  ASSERT_EQ(::chown(team.c_str(), static_cast<uid_t>(-1), unnamed), 0);
  const auto place = judge_folder_place(team / "cfg");
  ASSERT_TRUE(place && place->unsafe);
  EXPECT_EQ(place->unsafe->parent, team);
  EXPECT_EQ(place->unsafe->why, "can be written by the group of gid " + std::to_string(unnamed) +
                                    ", which the system's group database does not name");
  // Sticky, it keeps its entries their owners'.
  ASSERT_EQ(::chmod(team.c_str(), 01770), 0);
  EXPECT_FALSE(judge_folder_place(team / "cfg").value().unsafe);
}

TEST_F(FolderParents, ALinkThatLoopsIsAnErrorNotAPass) {
  fs::create_directory_symlink(temp.path() / "b", temp.path() / "a");
  fs::create_directory_symlink(temp.path() / "a", temp.path() / "b");
  const auto place = judge_folder_place(temp.path() / "a" / "cfg");
  ASSERT_FALSE(place);
  EXPECT_NE(place.error().message.find("Too many levels of symbolic links"), std::string::npos)
      << place.error().message;
}

}  // namespace
}  // namespace korvella::platform
