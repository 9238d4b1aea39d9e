/*
 * Checks how trust files are read and updated in a real folder. An update carries a function from
 * the file's present text to its new text, and may also carry an extension: lines to add at the
 * end if the file is still the one that was read, as told by a stamp. Between calls the tests
 * change modes, owners and file types directly, to see which states are repaired and which stop
 * the command. The folder comes from session.state_dir; without one, a read finds nothing and an
 * update is refused.
 */
#include "core/trust/trust_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "base/try.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::trust {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Keeps the set-id and sticky bits along with the permissions, so comparing with 0700 or 0600 also
// shows that none of those is set.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

struct TrustFiles : ::testing::Test {
  TempDir home;
  FakeService service;
  session::Session session = session_for(service, key_of(0x11));
  // Not created here: the first update has to make it, and tests that need a prepared folder
  // create it themselves.
  fs::path dir = home.path() / "korvella" / "cli";
  fs::path pins = dir / k_peer_keys_file.name;

  void SetUp() override { session.state_dir = dir; }

  Result<void> append_line(std::string line) {
    // The function is given the text as it stands at the update, or nullopt when there is no file
    // yet, which value_or turns into an empty start. The span points at this local, which outlives
    // the call.
    const TrustFileUpdate update{
        &k_peer_keys_file,
        [line](const std::optional<std::string>& text) -> Result<std::optional<std::string>> {
          return std::optional(text.value_or("") + line + "\n");
        }};
    return update_trust_files(session, "the test's lines", std::span(&update, 1));
  }
};

TEST_F(TrustFiles, AnUpdateMakesAnOwnerOnlyFolderAndFileAndKeepsEveryLineOfParallelUpdates) {
  EXPECT_FALSE(read_trust_file(session, k_peer_keys_file).value());  // no folder yet: nothing
  // Eight threads each read, extend and write the same file. If two started from the same text,
  // one line would be lost. Their order is not fixed, so each line is looked for by itself.
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&, i] { EXPECT_TRUE(append_line("line " + std::to_string(i))); });
  for (auto& writer : writers) writer.join();
  const auto text = read_trust_file(session, k_peer_keys_file).value();
  ASSERT_TRUE(text);
  for (int i = 0; i < 8; ++i)
    EXPECT_NE(text->find("line " + std::to_string(i) + "\n"), std::string::npos) << i;
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(pins), 0600u);
  // Nothing but the file is left behind: no temporary file, no lock file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(TrustFiles, AFolderOthersCanWriteIsMadeOwnerOnlyButAFileOthersCanWriteStopsTheCommand) {
  // The modes are set with chmod after creation because the umask would cut bits from the modes
  // given at creation.
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0777);
  std::ofstream(pins) << "# planted\n";
  ::chmod(pins.c_str(), 0666);
  const auto read = read_trust_file(session, k_peer_keys_file);
  // The read tightens the folder even though it then fails on the file, so the mode is checked
  // before the error.
  EXPECT_EQ(mode_of(dir), 0700u);
  ASSERT_FALSE(read);
  EXPECT_EQ(
      read.error().display(),
      fmt::format("configuration error: {0} can be written by others than you, so the pinned peer keys in it "
                  "may not be yours; check its lines, run `chmod go-w {0}`, and run the command again",
                  pins.string()));
  // An update is refused too, so a line is not added to text that others may have changed.
  EXPECT_FALSE(append_line("x"));
  ::chmod(pins.c_str(), 0644);  // read by others, written by nobody else: the user's own
  EXPECT_TRUE(read_trust_file(session, k_peer_keys_file).value());
}

TEST_F(TrustFiles, ALinkOrADirectoryInAFilesPlaceIsNotFollowed) {
  fs::create_directories(dir);
  const fs::path elsewhere = home.path() / "elsewhere";
  std::ofstream(elsewhere) << "planted\n";
  // The link leads to an existing regular file, so the refusal is due to the link and not to a
  // missing target.
  fs::create_symlink(elsewhere, pins);
  const auto read = read_trust_file(session, k_peer_keys_file);
  ASSERT_FALSE(read);
  EXPECT_EQ(
      read.error().display(),
      fmt::format("configuration error: {} is not a regular file (a symbolic link); remove it and run the "
                  "command again",
                  pins.string()));
}

TEST_F(TrustFiles, AFolderOrFileOfAnotherUserStopsTheCommandNamingIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  // The test runs as root here, so the id only has to differ from 0.
  constexpr uid_t k_nobody = 65534;
  fs::create_directories(dir);
  std::ofstream(pins) << "# planted\n";
  ASSERT_EQ(::chown(pins.c_str(), k_nobody, k_nobody), 0);
  auto read = read_trust_file(session, k_peer_keys_file);
  ASSERT_FALSE(read);
  EXPECT_EQ(
      read.error().display(),
      fmt::format("configuration error: {} belongs to another user, so the pinned peer keys in it are not "
                  "yours; check its lines, remove it, and run the command again",
                  pins.string()));
  // File and folder now both belong to the other user, and the folder's error is the one reported:
  // the folder is judged before the file.
  ASSERT_EQ(::chown(dir.c_str(), k_nobody, k_nobody), 0);
  read = read_trust_file(session, k_peer_keys_file);
  ASSERT_FALSE(read);
  EXPECT_EQ(
      read.error().display(),
      fmt::format("configuration error: the configuration folder {} belongs to another user: the keys pinned "
                  "and the notes kept there are not yours to trust; use a folder of your own "
                  "(KORVELLA_CONFIG_DIR)",
                  dir.string()));
}

TEST_F(TrustFiles, WithoutAFolderNothingIsReadAndAnUpdateRefusesSayingWhereTrustIsKept) {
  session.state_dir.reset();
  EXPECT_FALSE(read_trust_file(session, k_peer_keys_file).value());
  const auto refused = append_line("x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CliError::Kind::Config);
  // The words "the test's lines" come from the argument append_line passes to update_trust_files,
  // so callers choose how the refusal names what it could not keep.
  EXPECT_EQ(refused.error().message(),
            "no configuration folder to keep the test's lines in: korvella keeps the keys it pins and the "
            "key epochs it advances in KORVELLA_CONFIG_DIR, else $XDG_CONFIG_HOME/korvella/cli, else "
            "$HOME/.config/korvella/cli, and none of them is set; set one and run the command again");
}

TEST_F(TrustFiles, AnExtensionAddsLinesToTheFileAsReadAndAFileChangedSinceIsChangedWhole) {
  ASSERT_TRUE(append_line("first"));
  // The stamp ties the text to the file as it was at this read; both extensions below use this one
  // stamp.
  const auto read = read_trust_file_stamped(session, k_peer_keys_file).value();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, "first\n");
  int changes = 0;
  // The first call finds the stamp still current, the second finds it stale. The changes counter
  // tells which way was taken, since the function runs only when the file has to be changed whole.
  const auto extend = [&](std::string lines) {
    const TrustFileUpdate update{
        &k_peer_keys_file,
        [&](const std::optional<std::string>& text) -> Result<std::optional<std::string>> {
          ++changes;
          return std::optional(text.value_or("") + "changed whole\n");
        },
        false, TrustFileExtension{read->stamp, std::move(lines)}};
    return update_trust_files(session, "the test's lines", std::span(&update, 1));
  };
  // The same inode before and after means the file was added to in place.
  const auto inode = [&] {
    struct stat st {};
    return ::stat(pins.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto before = inode();
  ASSERT_TRUE(extend("second\n"));
  EXPECT_EQ((read_trust_file(session, k_peer_keys_file).value()), "first\nsecond\n");
  EXPECT_EQ(read->text, "first\n");  // a reader meanwhile keeps what it read
  EXPECT_EQ(inode(), before);          // added to, not replaced
  // Zero changes shows that the function never ran. The extra parentheses keep the commas inside
  // the braces from splitting the macro's arguments.
  EXPECT_EQ((std::pair{changes, mode_of(pins)}), (std::pair{0, 0600u}));
  // The file is another since it was read: the change reads it and writes it whole.
  ASSERT_TRUE(extend("third\n"));
  // "third" is absent: on a stale stamp the extension's lines are dropped and only the function's
  // result is written, so the function must bring the new content itself.
  EXPECT_EQ((read_trust_file(session, k_peer_keys_file).value()), "first\nsecond\nchanged whole\n");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
            1);  // no temporary file left
}

}  // namespace
}  // namespace korvella::core::trust
