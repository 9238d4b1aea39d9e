#include "platform/file_writing.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "platform/directory.hpp"
#include "support/temp_dir.hpp"

namespace korvella::platform {
namespace {

namespace fs = std::filesystem;

std::string written_back(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void put_file(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

fs::perms permissions_of(const fs::path& path) {
  return fs::symlink_status(path).permissions() & fs::perms::all;
}

std::size_t entries_in(const fs::path& directory) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

const std::string k_plaintext("secret\0bytes\n", 13);

TEST(WriteNewFile, CreatesAnOwnerOnlyFileWithTheBytes) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "out.bin";
  ::umask(0);  // the mode must not depend on a permissive umask
  const auto written = write_new_file(path, as_bytes(k_plaintext));
  ::umask(022);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(written_back(path), k_plaintext);
  EXPECT_EQ(permissions_of(path), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(WriteNewFile, NeverReplacesAFileOrFollowsALink) {
  testing::TempDir dir;
  const fs::path existing = dir.path() / "existing";
  put_file(existing, "kept");
  const fs::path victim = dir.path() / "victim";
  put_file(victim, "untouched");
  const fs::path link = dir.path() / "link";
  fs::create_symlink(victim, link);
  const fs::path dangling = dir.path() / "dangling";
  fs::create_symlink(dir.path() / "nowhere", dangling);

  for (const fs::path& path : {existing, link, dangling}) {
    const auto written = write_new_file(path, as_bytes(k_plaintext));
    ASSERT_FALSE(written) << path;
    EXPECT_NE(written.error().message.find(path.string()), std::string::npos) << written.error().message;
  }
  EXPECT_EQ(written_back(existing), "kept");
  EXPECT_EQ(written_back(victim), "untouched");
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST(WriteNewFile, AMissingDirectoryIsAnErrorAndCreatesNothing) {
  testing::TempDir dir;
  const auto written = write_new_file(dir.path() / "missing" / "out.bin", as_bytes(k_plaintext));
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("No such file or directory"), std::string::npos);
  EXPECT_EQ(entries_in(dir.path()), 0u);
}

TEST(ReplaceFile, ReplacesAnExistingFileAndLeavesNoTemporaryBehind) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "report.txt";
  put_file(path, "an older and longer content that must not survive");
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  const auto written = replace_file(path, as_bytes(k_plaintext));
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(written_back(path), k_plaintext);
  EXPECT_EQ(permissions_of(path), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ReplaceFile, CreatesAPathThatDoesNotExist) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "new.txt";
  ASSERT_TRUE(replace_file(path, as_bytes(k_plaintext)));
  EXPECT_EQ(written_back(path), k_plaintext);
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ReplaceFile, ReplacesALinkItselfNotItsTarget) {
  testing::TempDir dir;
  const fs::path victim = dir.path() / "victim";
  put_file(victim, "untouched");
  const fs::path link = dir.path() / "link";
  fs::create_symlink(victim, link);
  ASSERT_TRUE(replace_file(link, as_bytes(k_plaintext)));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(written_back(link), k_plaintext);
  EXPECT_EQ(written_back(victim), "untouched");
}

// A file-size limit makes the write itself fail half way (EFBIG), as a full
// disk would; directory permissions would not stop a test run as root.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = m_saved;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_old_handler);
  }

 private:
  rlimit m_saved{};
  void (*m_old_handler)(int);
};

TEST(ReplaceFile, AFailedWriteLeavesTheOldFileWhole) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "keep.txt";
  put_file(path, "old");
  SysResult<void> written;
  {
    const FileSizeLimit limit(4);
    written = replace_file(path, as_bytes(k_plaintext));
  }
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find(path.string()), std::string::npos);
  EXPECT_EQ(written_back(path), "old");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(WriteNewFile, AFailedWriteRemovesWhatItCreated) {
  testing::TempDir dir;
  SysResult<void> written;
  {
    const FileSizeLimit limit(4);
    written = write_new_file(dir.path() / "out.bin", as_bytes(k_plaintext));
  }
  ASSERT_FALSE(written);
  EXPECT_EQ(entries_in(dir.path()), 0u);
}

TEST(ReplaceFile, AMissingDirectoryIsAnError) {
  testing::TempDir dir;
  const auto written = replace_file(dir.path() / "missing" / "out.bin", as_bytes(k_plaintext));
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("No such file or directory"), std::string::npos);
  EXPECT_EQ(entries_in(dir.path()), 0u);
}

TEST(ReplaceFileStreamed, WritesThePiecesAndReplacesOnlyWhenTheProducerSucceeds) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "doc.json";
  put_file(path, "old");
  const auto pieces = [](bool succeed) {
    return [succeed](const ByteSink& sink) {
      return sink(as_bytes("{\"a\":")) && sink(as_bytes("")) && sink(as_bytes("1}")) && succeed;
    };
  };
  const auto declined = replace_file_streamed(path, pieces(false));
  ASSERT_TRUE(declined) << declined.error().message;
  EXPECT_FALSE(*declined);
  EXPECT_EQ(written_back(path), "old");
  EXPECT_EQ(entries_in(dir.path()), 1u);

  const auto replaced = replace_file_streamed(path, pieces(true));
  ASSERT_TRUE(replaced) << replaced.error().message;
  EXPECT_TRUE(*replaced);
  EXPECT_EQ(written_back(path), "{\"a\":1}");
  EXPECT_EQ(permissions_of(path), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ReplaceFileStreamed, AWriteThatFailsHalfWayIsTheErrorAndStopsTheSink) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "keep.txt";
  put_file(path, "old");
  std::vector<bool> answers;
  SysResult<bool> written;
  {
    const FileSizeLimit limit(4);
    written = replace_file_streamed(path, [&](const ByteSink& sink) {
      for (int i = 0; i < 3; ++i) answers.push_back(sink(as_bytes("abc")));
      return true;
    });
  }
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find(path.string()), std::string::npos);
  EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(written_back(path), "old");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ReplaceFile, WritesIntoACharacterDeviceInsteadOfReplacingIt) {
  testing::TempDir dir;
  const fs::path link = dir.path() / "sink";
  fs::create_symlink("/dev/null", link);
  ASSERT_TRUE(replace_file(link, as_bytes(k_plaintext)));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ReplaceFile, NeverFollowReplacesALinkToAStreamAndWritesAStreamNamedDirectly) {
  testing::TempDir dir;
  const fs::path link = dir.path() / "out.json";
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, link);
  // Followed, the write would wait for a reader of the FIFO; never followed,
  // the link itself gives way to an owner-only file.
  const auto through_link = replace_file_streamed(
      link, [](const ByteSink& sink) { return sink(as_bytes(k_plaintext)); }, LinkRule::never_follow);
  ASSERT_TRUE(through_link && *through_link);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
  EXPECT_EQ(permissions_of(link), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(written_back(link), k_plaintext);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));

  // A character device named directly is still written into, not replaced.
  const auto device = replace_file_streamed(
      "/dev/null", [](const ByteSink& sink) { return sink(as_bytes(k_plaintext)); }, LinkRule::never_follow);
  ASSERT_TRUE(device && *device);
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/null")));
  EXPECT_EQ(entries_in(dir.path()), 2u);
}

// Another local user's FIFO in a shared folder would receive the bytes, and
// another user's link lead them where that user chose. Handing a file to
// another user takes root.
TEST(ReplaceFile, NeverWritesThroughAStreamOrLinkOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user takes root";
  constexpr uid_t k_nobody = 65534;
  testing::TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::chown(fifo.c_str(), k_nobody, k_nobody), 0);
  const fs::path link = dir.path() / "link";
  fs::create_symlink("/dev/null", link);
  ASSERT_EQ(::lchown(link.c_str(), k_nobody, k_nobody), 0);
  const std::pair<fs::path, std::string> refused[] = {
      {fifo, "a FIFO of uid 65534, neither yours nor root's"},
      {link, "a link of uid 65534, neither yours nor root's"},
  };
  for (const auto& [path, reason] : refused) {
    const auto written = replace_file(path, as_bytes(k_plaintext));
    ASSERT_FALSE(written) << path;
    EXPECT_EQ(written.error().message, path.string() + ": " + reason);
    EXPECT_EQ(written.error().reason, reason);
  }
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(entries_in(dir.path()), 2u);
}

// A file made through a folder held open lands in that folder, though its
// path was moved away and a link to elsewhere put in its place.
TEST(WriteNewFile, AFolderHeldOpenKeepsTheFileWhereItWasOpened) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "judged");
  fs::create_directory(dir.path() / "elsewhere");
  auto folder = Directory::open(dir.path() / "judged");
  ASSERT_TRUE(folder);
  fs::rename(dir.path() / "judged", dir.path() / "moved");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "judged");
  ASSERT_TRUE(write_new_file(*folder, "new.bin", as_bytes(k_plaintext)));
  const auto created = create_file_streamed(*folder, "new.json",
                                            [](const ByteSink& sink) { return sink(as_bytes(k_plaintext)); });
  ASSERT_TRUE(created && *created);
  EXPECT_EQ(written_back(dir.path() / "moved" / "new.bin"), k_plaintext);
  EXPECT_EQ(written_back(dir.path() / "moved" / "new.json"), k_plaintext);
  EXPECT_EQ(entries_in(dir.path() / "moved"), 2u);
  EXPECT_EQ(entries_in(dir.path() / "elsewhere"), 0u);
  const auto taken = write_new_file(*folder, "new.bin", as_bytes(k_plaintext));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().message, (dir.path() / "judged" / "new.bin").string() + " already exists");
}

ByteProducer produce(std::string_view bytes) {
  return [bytes](const ByteSink& sink) { return sink(as_bytes(bytes)); };
}

TEST(CreateFileStreamed, MakesANewOwnerOnlyFileAndLeavesNoTemporaryBehind) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "export.json";
  const auto created = create_file_streamed(path, produce(k_plaintext));
  ASSERT_TRUE(created && *created);
  EXPECT_EQ(written_back(path), k_plaintext);
  EXPECT_EQ(permissions_of(path), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(entries_in(dir.path()), 1u);

  // A producer that gives up leaves nothing.
  const auto abandoned =
      create_file_streamed(dir.path() / "other.json", [](const ByteSink&) { return false; });
  ASSERT_TRUE(abandoned);
  EXPECT_FALSE(*abandoned);
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

// Whatever stands at the path is refused at once and left as it is: a file, a
// link (to a file, to a FIFO, dangling), a FIFO no reader ever opens (a write
// into it would wait forever), a directory and a device.
TEST(CreateFileStreamed, AndWriteNewFileRefuseATakenPathWithoutOpeningIt) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "file";
  put_file(file, "kept");
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path to_file = dir.path() / "to-file";
  fs::create_symlink(file, to_file);
  const fs::path to_fifo = dir.path() / "to-fifo";
  fs::create_symlink(fifo, to_fifo);
  const fs::path dangling = dir.path() / "dangling";
  fs::create_symlink(dir.path() / "nowhere", dangling);
  const fs::path folder = dir.path() / "folder";
  fs::create_directory(folder);

  for (const fs::path& path : {file, fifo, to_file, to_fifo, dangling, folder, fs::path("/dev/null")}) {
    const auto created = create_file_streamed(path, produce(k_plaintext));
    ASSERT_FALSE(created) << path;
    EXPECT_EQ(created.error().message, path.string() + " already exists");
    EXPECT_EQ(created.error().reason, "it already exists");
    const auto written = write_new_file(path, as_bytes(k_plaintext));
    ASSERT_FALSE(written) << path;
    EXPECT_EQ(written.error().message, path.string() + " already exists");
  }
  EXPECT_EQ(written_back(file), "kept");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  EXPECT_EQ(entries_in(dir.path()), 6u);
}

}  // namespace
}  // namespace korvella::platform
