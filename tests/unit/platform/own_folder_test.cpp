/*
 * Checks which folders OwnFolder accepts and what it leaves on disk. Each test builds real folders
 * with exact modes in a temporary directory, opens them and compares the reported OwnershipFault
 * with the expected one. A refusal must change nothing, so the tests look at the file system as
 * well as at the result.
 */
#include "platform/own_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace korvella::platform {
namespace {

namespace fs = std::filesystem;

mode_t folder_mode(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask keeps the permission, sticky, setuid and setgid bits and drops the file type, so the
  // result compares directly with values such as 01777.
  return st.st_mode & 07777;
}

fs::path make_folder(const fs::path& path, mode_t mode) {
  fs::create_directories(path);
  // A mode given at creation is cut by the umask, 0777 under 022 ending as 0755; chmod sets it
  // exactly.
  EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
  return path;
}

struct OwnFolderTest : ::testing::Test {
  testing::TempDir temp;
};

TEST_F(OwnFolderTest, OnlyTheUsersOwnUnstickyFolderIsMadeOwnerOnly) {
  const struct {
    mode_t mode;
    std::optional<OwnershipFault> fault;
    mode_t after;
  } cases[] = {
      {0777, std::nullopt, 0700},
      {0770, std::nullopt, 0700},
      {01777, OwnershipFault::shared_sticky, 01777},  // a folder shared like /tmp keeps its mode
      {01770, OwnershipFault::shared_sticky, 01770},
      {01700, std::nullopt, 01700},  // sticky, but nobody else may write: nothing to change
  };
  for (const auto& c : cases) {
    // The mode in decimal gives each case a folder of its own: 0777 becomes 511, 01777 becomes
    // 1023.
    const fs::path folder = make_folder(temp.path() / std::to_string(c.mode), c.mode);
    const auto opened = OwnFolder::open(folder);
    if (c.fault) {
      ASSERT_FALSE(opened) << c.mode;
      EXPECT_EQ(opened.error().fault, c.fault) << c.mode;
    } else {
      ASSERT_TRUE(opened && *opened) << c.mode;
    }
    EXPECT_EQ(folder_mode(folder), c.after) << std::oct << c.mode;
  }
}

TEST_F(OwnFolderTest, AFolderOfAnotherUserIsRefusedAndKeepsItsMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user takes root";
  const fs::path folder = make_folder(temp.path() / "theirs", 0777);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  const auto opened = OwnFolder::open(folder);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().fault, OwnershipFault::foreign_owner);
  EXPECT_EQ(folder_mode(folder), 0777u);
}

TEST_F(OwnFolderTest, NothingIsOpenedOrMadeUnderAParentOthersCanWrite) {
  const fs::path open_to_all = make_folder(temp.path() / "open", 0777);
  for (const fs::path& folder :
       {make_folder(open_to_all / "existing", 0700), open_to_all / "missing" / "cfg"}) {
    const auto opened = OwnFolder::open(folder);
    ASSERT_FALSE(opened) << folder;
    EXPECT_EQ(opened.error().fault, OwnershipFault::unsafe_parent);
    // For missing/cfg the parent named is the nearest one that exists, in canonical form.
    EXPECT_EQ(opened.error().parent, fs::canonical(open_to_all));
    EXPECT_EQ(opened.error().error.reason, "can be written by others and is not sticky");
    const auto made = OwnFolder::open_or_create(folder);
    ASSERT_FALSE(made) << folder;
    EXPECT_EQ(made.error().fault, OwnershipFault::unsafe_parent);
  }
  EXPECT_FALSE(fs::exists(open_to_all / "missing"));
}

}  // namespace
}  // namespace korvella::platform
