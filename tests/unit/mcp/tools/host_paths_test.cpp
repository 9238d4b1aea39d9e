#include "mcp/tools/host_paths.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace korvella::mcp::tools {
namespace {

namespace fs = std::filesystem;

// The configuration folder is fenced by its real path, so a folder reached
// through a link is fenced all the same; neighbours that only share a prefix
// of its name are not.
TEST(UnreadableReason, TheConfigurationFolderAndTheSystemsLiveState) {
  korvella::testing::TempDir dir;
  fs::create_directories(dir.path() / "real-config" / "credentials");
  fs::create_symlink(dir.path() / "real-config", dir.path() / "config");
  const korvella::testing::ScopedEnv config("KORVELLA_CONFIG_DIR", (dir.path() / "config").string());
  const fs::path real_config = fs::canonical(dir.path() / "real-config");

  const std::pair<fs::path, std::string> refused[] = {
      {real_config / "credentials" / "entry-1", real_config.string()},
      {real_config, real_config.string()},
      {"/proc/1/environ", "/proc"},
      {"/sys/kernel/notes", "/sys"},
      {"/dev/shm/left-behind", "/dev"},
  };
  for (const auto& [path, folder] : refused) {
    EXPECT_EQ(unreadable_reason(path),
              path.string() + " lies inside " + folder + ", which the MCP tools do not read");
  }
  for (const fs::path& path :
       {fs::path(real_config.string() + "-other") / "notes.txt", fs::path("/procedures.txt"),
        fs::path("/device/x"), dir.path() / "config-notes.txt"}) {
    EXPECT_EQ(unreadable_reason(path), std::nullopt) << path;
  }
}

TEST(PathTaken, AnythingAtThePathWithoutFollowingIt) {
  korvella::testing::TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  for (const char* name : {"file", "dangling", "fifo"}) EXPECT_TRUE(path_taken(dir.path() / name)) << name;
  EXPECT_TRUE(path_taken(dir.path()));
  EXPECT_TRUE(path_taken("/dev/null"));
  EXPECT_FALSE(path_taken(dir.path() / "free.json"));
}

}  // namespace
}  // namespace korvella::mcp::tools
