/*
 * Checks how the configuration folder is chosen from environment variables and how its missing
 * folders are created. The choice runs on lookups built from maps, so the variables of the process
 * running the tests play no part. The creation works on a real temporary folder and reads the mode
 * bits back from the file system.
 */
#include "platform/config_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace korvella::platform {
namespace {

using testing::env_table;

TEST(ConfigDir, SourcesInOrder) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> dir;
  };
  const Case cases[] = {
      {{{"KORVELLA_CONFIG_DIR", "/k"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/k"},
      {{{"KORVELLA_CONFIG_DIR", " /k dir "}, {"HOME", "/h"}}, " /k dir "},  // used as it stands
      {{{"KORVELLA_CONFIG_DIR", " \t"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/x/korvella/cli"},
      {{{"KORVELLA_CONFIG_DIR", ""}, {"XDG_CONFIG_HOME", "/x/"}, {"HOME", "/h"}}, "/x/korvella/cli"},
      {{{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/h"}}, "/h/.config/korvella/cli"},
      {{{"XDG_CONFIG_HOME", "  "}, {"HOME", "/h"}}, "/h/.config/korvella/cli"},
      {{{"HOME", "/h"}}, "/h/.config/korvella/cli"},
      {{{"HOME", " "}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto dir = config_dir(env_table(c.env));
    if (!c.dir) {
      EXPECT_FALSE(dir.has_value()) << dir->string();
      continue;
    }
    ASSERT_TRUE(dir.has_value()) << *c.dir;
    // Normalising both sides makes only the folder count, not how its slashes are written.
    EXPECT_EQ(dir->lexically_normal(), std::filesystem::path(*c.dir).lexically_normal());
  }
}

// Where another run without KORVELLA_CONFIG_DIR keeps its configuration.
TEST(ConfigDir, TheDefaultOneLeavesTheVariableOut) {
  const std::map<std::string, std::string> env = {{"KORVELLA_CONFIG_DIR", "/k"}, {"HOME", "/h"}};
  EXPECT_EQ(default_config_dir(env_table(env)), std::filesystem::path("/h/.config/korvella/cli"));
  // With HOME missing too there is no default, and the override is not used in its place.
  EXPECT_EQ(default_config_dir(env_table({{"KORVELLA_CONFIG_DIR", "/k"}})), std::nullopt);
}

TEST(ConfigDir, CreatesMissingFoldersOwnerOnly) {
  testing::TempDir temp;
  // With no umask bits the 0700 below can come only from the function itself. The mask belongs to
  // the whole process, so it is put back before an assertion can leave the test.
  const mode_t old_mask = ::umask(0);
  const auto dir = temp.path() / "a" / "b" / "cli";
  auto made = create_private_directories(dir);
  ::umask(old_mask);
  ASSERT_TRUE(made) << made.error().message;
  for (const auto& p : {temp.path() / "a", temp.path() / "a" / "b", dir}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  EXPECT_TRUE(create_private_directories(dir));  // existing: nothing to do
  { std::ofstream(temp.path() / "plain") << "x"; }
  // A plain file fails both as the folder itself and as a parent of it.
  EXPECT_FALSE(create_private_directories(temp.path() / "plain"));
  EXPECT_FALSE(create_private_directories(temp.path() / "plain" / "below"));
}

}  // namespace
}  // namespace korvella::platform
