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

// A folder with a configuration folder in use (reached through a link, as
// KORVELLA_CONFIG_DIR may name it) and a default one under XDG_CONFIG_HOME.
class HostPathRulesTest : public ::testing::Test {
 protected:
  HostPathRulesTest()
      : m_root(fs::canonical(m_dir.path())),
        m_config_env("KORVELLA_CONFIG_DIR", (m_root / "config").string()),
        m_xdg_env("XDG_CONFIG_HOME", (m_root / "xdg").string()) {
    fs::create_directories(m_root / "real-config" / "credentials");
    fs::create_symlink(m_root / "real-config", m_root / "config");
  }

  const fs::path& root() const { return m_root; }

 private:
  korvella::testing::TempDir m_dir;
  fs::path m_root;
  korvella::testing::ScopedEnv m_config_env;
  korvella::testing::ScopedEnv m_xdg_env;
};

struct RefusedPath {
  fs::path path;
  std::string rule;  // what the refusal says after the path
};

// The configuration folders are fenced by their real paths, so a folder
// reached through a link is fenced all the same; neighbours that only share a
// prefix of a fenced name are not, and neither is a readable system file.
TEST_F(HostPathRulesTest, WithoutRootsEveryComponentCounts) {
  const fs::path config = root() / "real-config";
  const fs::path default_config = root() / "xdg" / "korvella" / "cli";
  const std::string never = ", which the MCP file tools never touch";
  const std::string hidden = ", and the MCP file tools never touch a hidden file or folder";
  const RefusedPath refused[] = {
      {config / "credentials" / "entry-1",
       " lies inside the configuration folder " + config.string() + never},
      {config, " lies inside the configuration folder " + config.string() + never},
      {default_config / "credentials" / "entry-2",
       " lies inside the configuration folder " + default_config.string() + never},
      {"/proc/1/environ", " lies inside /proc" + never},
      {"/sys/kernel/notes", " lies inside /sys" + never},
      {"/dev/shm/left-behind", " lies inside /dev" + never},
      {root() / "home" / ".ssh" / "authorized_keys", " has the hidden component \".ssh\"" + hidden},
      {root() / "home" / ".bash_profile", " has the hidden component \".bash_profile\"" + hidden},
  };
  const HostPathRules rules(std::nullopt);
  for (const auto& [path, rule] : refused) EXPECT_EQ(rules.path_refusal(path), path.string() + rule);
  for (const fs::path& path :
       {fs::path(config.string() + "-other") / "notes.txt", fs::path("/procedures.txt"),
        fs::path("/device/x"), root() / "config-notes.txt", fs::path("/etc/passwd"),
        root() / "home" / "notes._txt"}) {
    EXPECT_EQ(rules.path_refusal(path), std::nullopt) << path;
  }
}

// A root under a hidden folder serves: only the components below the deepest
// root that holds the path count. A root's name is a whole component.
TEST_F(HostPathRulesTest, RootsBoundEveryPath) {
  const fs::path work = root() / "work";
  const fs::path hidden_project = root() / ".hidden" / "project";
  const HostPathRules rules(std::vector<fs::path>{work, hidden_project});
  for (const fs::path& path : {work / "a.txt", work, hidden_project / "notes" / "b.txt"})
    EXPECT_EQ(rules.path_refusal(path), std::nullopt) << path;
  const std::string outside = " lies outside the roots the MCP host declared";
  const RefusedPath refused[] = {
      {work / ".git" / "config",
       " has the hidden component \".git\", and the MCP file tools never touch a hidden file or folder"},
      {root() / ".hidden" / "other.txt", outside},
      {root() / "workshop" / "a.txt", outside},
      {root() / "c.txt", outside},
      {fs::path("/etc/passwd"), outside},
  };
  for (const auto& [path, rule] : refused) EXPECT_EQ(rules.path_refusal(path), path.string() + rule);
  EXPECT_EQ(HostPathRules(std::vector<fs::path>{}).path_refusal(work / "a.txt"),
            (work / "a.txt").string() + outside + " (it declared no file:// root)");
}

// A hard link of a credential entry is that entry under another name; a copy
// of it is a file of its own.
TEST_F(HostPathRulesTest, AConfigurationFileUnderAnotherNameIsRefused) {
  const fs::path entry = root() / "real-config" / "credentials" / "entry-1";
  std::ofstream(entry) << "the password";
  fs::create_hard_link(entry, root() / "notes.txt");
  fs::copy_file(entry, root() / "copy.txt");
  const HostPathRules rules(std::nullopt);
  auto linked = platform::RegularFile::open(root() / "notes.txt");
  ASSERT_TRUE(linked.has_value());
  EXPECT_EQ(rules.read_refusal(*linked),
            (root() / "notes.txt").string() + " is " + entry.string() + " of the configuration folder " +
                (root() / "real-config").string() + ", which the MCP file tools never touch");
  auto copied = platform::RegularFile::open(root() / "copy.txt");
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(rules.read_refusal(*copied), std::nullopt);
}

// A new file's name must be free: anything there, looked at without following
// it, is taken. An existing folder takes a download under a name of its own.
TEST_F(HostPathRulesTest, ANewFileTakesOnlyAFreeName) {
  std::ofstream(root() / "file") << "x";
  fs::create_symlink(root() / "nowhere", root() / "dangling");
  ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);
  fs::create_directory(root() / "folder");
  const HostPathRules rules(std::nullopt);
  for (const char* name : {"file", "dangling", "fifo", "folder"}) {
    auto target = open_new_file_target(rules, root() / name);
    ASSERT_FALSE(target.has_value()) << name;
    EXPECT_EQ(
        target.error().message,
        (root() / name).string() + " already exists (the MCP tools never replace a file; name a new one)");
  }
  auto free = open_new_file_target(rules, root() / "free.json");
  ASSERT_TRUE(free.has_value());
  EXPECT_EQ(free->name, "free.json");
  EXPECT_EQ(free->folder.path(), root());
  auto into = open_download_target(rules, root() / "folder");
  ASSERT_TRUE(into.has_value());
  EXPECT_EQ(into->name, std::nullopt);
  EXPECT_FALSE(open_new_file_target(rules, "/dev/null").has_value());
  EXPECT_EQ(open_new_file_target(rules, root() / "no-folder" / "x.json").error().reason,
            "No such file or directory");
}

}  // namespace
}  // namespace korvella::mcp::tools
