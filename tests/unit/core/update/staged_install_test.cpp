/*
 * Runs the whole install against temporary folders: unpack a release archive, then put both
 * programs in place of the old ones. After each run the tests look at contents, permissions and
 * the full folder listing, because a failed install must leave the old programs as they were and
 * no run may leave staging files behind. The failures are provoked at different stages: creating
 * the staging folder, reading the archive, finding both programs and replacing the second one.
 */
#include "core/update/staged_install.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/archive_builder.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::update {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveKind;
using testing::build_archive;

std::string staged_read_back(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void put(const fs::path& path, std::string_view text, fs::perms perms) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before its permissions change.
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

std::vector<std::string> staged_listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

fs::perms perms_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// Built on the first call and then shared by the tests; the const reference keeps one test from
// changing the archive for another. Both programs lie in a versioned folder, so an install also
// depends on that folder being stripped.
const Bytes& release() {
  static const Bytes archive =
      build_archive(ArchiveKind::tar_gz,
                    {{"korvella-0.1.70/korvella", "new cli"}, {"korvella-0.1.70/korvella-mcp", "new mcp"}});
  return archive;
}

std::string error_of(const Result<void>& result) { return result ? "no error" : result.error().display(); }

TEST(InstallReleaseBinaries, ReplacesBothKeepingPermissionsAndLeavesNothingBehind) {
  testing::TempDir install;
  // 0750 differs from the 0755 a new program gets, so the check below can tell kept permissions
  // from default ones. korvella-mcp is left out on purpose to cover a first install.
  put(install.path() / "korvella", "old cli", fs::perms(0750));
  auto installed = install_release_binaries(release(), "korvella.tar.gz", install.path());
  ASSERT_TRUE(installed) << error_of(installed);
  EXPECT_EQ(staged_listing(install.path()), (std::vector<std::string>{"korvella", "korvella-mcp"}));
  EXPECT_EQ(staged_read_back(install.path() / "korvella"), "new cli");
  EXPECT_EQ(staged_read_back(install.path() / "korvella-mcp"), "new mcp");
  EXPECT_EQ(perms_of(install.path() / "korvella"), fs::perms(0750));
  EXPECT_EQ(perms_of(install.path() / "korvella-mcp"), fs::perms(0755));  // not there before
}

TEST(InstallReleaseBinaries, AFailureLeavesTheInstalledProgramsAsTheyWere) {
  struct Case {
    const char* name;
    Bytes archive;
    std::string expected;
  };
  // The expected texts are compared as prefixes. This matters for the damaged archive: cut to 20
  // bytes, it may fail while opening the archive or while reading an entry, and both messages
  // begin with "could not read tar".
  const Case cases[] = {
      {"no mcp program", build_archive(ArchiveKind::tar_gz, {{"korvella", "new cli"}}),
       "configuration error: Korvella archive is missing required binaries: korvella-mcp"},
      {"neither program", build_archive(ArchiveKind::tar_gz, {{"README", "x"}}),
       "configuration error: Korvella archive is missing required binaries: korvella, korvella-mcp"},
      {"damaged archive", Bytes(release().begin(), release().begin() + 20),
       "configuration error: could not read tar"},
  };
  for (const Case& c : cases) {
    testing::TempDir install;
    put(install.path() / "korvella", "old cli", fs::perms(0755));
    put(install.path() / "korvella-mcp", "old mcp", fs::perms(0755));
    const std::string error =
        error_of(install_release_binaries(c.archive, "korvella.tar.gz", install.path()));
    EXPECT_TRUE(error.starts_with(c.expected)) << c.name << ": " << error;
    // The listing must hold just the two programs, so a staging folder or backup left after the
    // failure is caught as well.
    EXPECT_EQ(staged_listing(install.path()), (std::vector<std::string>{"korvella", "korvella-mcp"}))
        << c.name;
    EXPECT_EQ(staged_read_back(install.path() / "korvella"), "old cli") << c.name;
    EXPECT_EQ(staged_read_back(install.path() / "korvella-mcp"), "old mcp") << c.name;
  }
}

TEST(InstallReleaseBinaries, WhenTheSecondCannotBeReplacedTheFirstIsPutBack) {
  testing::TempDir install;
  put(install.path() / "korvella", "old cli", fs::perms(0755));
  // A folder that is not empty stands where the second program belongs, and a file cannot be
  // renamed over it. korvella comes first and can be replaced, so finding "old cli" afterwards
  // shows that its replacement was undone.
  fs::create_directory(install.path() / "korvella-mcp");
  put(install.path() / "korvella-mcp" / "inside", "x", fs::perms(0644));
  const std::string error = error_of(install_release_binaries(release(), "korvella.tar.gz", install.path()));
  EXPECT_TRUE(error.starts_with("configuration error: could not replace " +
                                (install.path() / "korvella-mcp").string() + ": "))
      << error;
  EXPECT_EQ(staged_read_back(install.path() / "korvella"), "old cli");
  EXPECT_EQ(staged_listing(install.path()), (std::vector<std::string>{"korvella", "korvella-mcp"}));
}

TEST(InstallReleaseBinaries, AFolderThatCannotHoldTheStagingFolderIsReported) {
  testing::TempDir parent;
  // The install folder itself is not created when missing; the error comes from the first step,
  // before any program is touched.
  EXPECT_EQ(error_of(install_release_binaries(release(), "korvella.tar.gz", parent.path() / "missing")),
            "configuration error: could not create update staging directory: No such file or directory");
}

}  // namespace
}  // namespace korvella::core::update
