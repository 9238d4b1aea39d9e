#include "platform/file_writing.hpp"

#include <fcntl.h>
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

// The text of each link from `path` on, in the order they are followed.
std::vector<std::string> link_texts(fs::path path) {
  std::vector<std::string> texts;
  while (fs::is_symlink(path)) {
    const fs::path target = fs::read_symlink(path);
    texts.push_back(target.string());
    path = path.parent_path() / target;
  }
  return texts;
}

// What the links lead to is written and each link stays as it was: a link
// by its absolute path, one relative to its own folder (not the working
// folder), and a chain of two.
TEST(ReplaceFile, WritesThroughLinksToTheFileTheyName) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "files");
  fs::create_directory(dir.path() / "links");
  const fs::path target = dir.path() / "files" / "latest.json";
  struct Case {
    std::string name;
    std::vector<std::pair<fs::path, fs::path>> links;  // where, to what
  };
  const Case cases[] = {
      {"absolute", {{dir.path() / "links" / "absolute", target}}},
      {"relative", {{dir.path() / "links" / "relative", "../files/latest.json"}}},
      {"chain", {{dir.path() / "links" / "chain", "middle"}, {dir.path() / "links" / "middle", target}}},
  };
  for (const Case& c : cases) {
    put_file(target, "an older and longer content that must not survive");
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    for (const auto& [where, to] : c.links) fs::create_symlink(to, where);
    const fs::path named = c.links.front().first;
    const std::vector<std::string> before = link_texts(named);

    const auto written = replace_file(named, as_bytes(k_plaintext));
    ASSERT_TRUE(written) << c.name << ": " << written.error().message;
    EXPECT_EQ(written_back(target), k_plaintext) << c.name;
    EXPECT_EQ(permissions_of(target), fs::perms::owner_read | fs::perms::owner_write) << c.name;
    EXPECT_EQ(link_texts(named), before) << c.name;
    EXPECT_EQ(entries_in(dir.path() / "files"), 1u) << c.name;
    EXPECT_EQ(entries_in(dir.path() / "links"), c.links.size()) << c.name;
    for (const auto& link : c.links) fs::remove(link.first);
  }
}

// Followed to make a file, a link would choose where a new file lands:
// refused, naming the link and where it leads, and nothing is made.
TEST(ReplaceFile, ALinkThatLeadsNowhereIsRefusedAndLeftAsItIs) {
  testing::TempDir dir;
  const fs::path dangling = dir.path() / "dangling";
  fs::create_symlink("missing.json", dangling);
  const fs::path into_missing_folder = dir.path() / "into-missing-folder";
  fs::create_symlink(dir.path() / "no-folder" / "out.json", into_missing_folder);
  const fs::path chain = dir.path() / "chain";
  fs::create_symlink(dangling, chain);
  const std::pair<fs::path, fs::path> refused[] = {
      {dangling, dir.path() / "missing.json"},
      {into_missing_folder, dir.path() / "no-folder" / "out.json"},
      {chain, dir.path() / "missing.json"},
  };
  for (const auto& [link, target] : refused) {
    const auto written = replace_file(link, as_bytes(k_plaintext));
    ASSERT_FALSE(written) << link;
    const std::string reason = "a link to " + target.string() + ", which does not exist";
    EXPECT_EQ(written.error().message, link.string() + ": " + reason);
    EXPECT_EQ(written.error().reason, reason);
  }
  EXPECT_EQ(fs::read_symlink(dangling), "missing.json");
  EXPECT_TRUE(fs::is_symlink(chain) && fs::is_symlink(into_missing_folder));
  EXPECT_EQ(entries_in(dir.path()), 3u);
}

// A descriptor the program opened itself (here the test's own file, as the
// program's connection to the service would be) is not one it was given, so
// a path naming it does not lead the bytes into it.
TEST(ReplaceFile, ALinkIntoADescriptorOfTheProgramsOwnIsRefused) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "opened";
  put_file(file, "kept");
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string descriptor = std::to_string(fd);
  const fs::path link = dir.path() / "out";
  fs::create_symlink("/proc/self/fd/" + descriptor, link);
  const fs::path through_dev_fd = dir.path() / "through-dev-fd";
  fs::create_symlink("/dev/fd/" + descriptor, through_dev_fd);
  for (const fs::path& named : {link, through_dev_fd}) {
    const auto written = replace_file(named, as_bytes(k_plaintext));
    ASSERT_FALSE(written) << named;
    EXPECT_EQ(written.error().message,
              named.string() + ": descriptor " + descriptor + " is this program's own, not one it was given");
  }
  ::close(fd);
  EXPECT_EQ(written_back(file), "kept");
  EXPECT_EQ(fs::read_symlink(link), "/proc/self/fd/" + descriptor);
}

// Runs `write` as a user for whom `folder` takes no new file: nobody, for a
// test run as root (whose access is never refused), else the user itself
// once the folder is made read-only.
template <class Write>
void as_user_kept_out_of(const fs::path& folder, Write write) {
  if (::geteuid() == 0) {
    constexpr uid_t k_nobody = 65534;
    ASSERT_EQ(::seteuid(k_nobody), 0);
    write();
    ASSERT_EQ(::seteuid(0), 0);
  } else {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    write();
    fs::permissions(folder, fs::perms::owner_all);
  }
}

// In a folder that takes no new file from this user no temporary can be made
// beside a file, named directly or through a link: it is written in place,
// keeping its owner and mode, only when nobody else may read or write it. One
// that group or others may open is refused and left as it was: a change of
// mode would not close what they opened already.
TEST(ReplaceFile, AFileARenameCannotReachIsWrittenInPlaceOnlyWhenNobodyElseMayOpenIt) {
  testing::TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path locked = dir.path() / "locked";
  const fs::path mine = dir.path() / "mine";
  fs::create_directories(locked);
  fs::create_directories(mine);
  const fs::path target = locked / "shared.json";
  const fs::path link = mine / "out";
  fs::create_symlink("../locked/shared.json", link);
  constexpr std::string_view k_older = "an older and longer content that must not survive";
  put_file(target, k_older);
  if (::geteuid() == 0) {
    constexpr uid_t k_nobody = 65534;
    for (const fs::path& own : {target, mine, link}) ASSERT_EQ(::lchown(own.c_str(), k_nobody, k_nobody), 0);
  }
  for (const fs::path& named : {link, target}) {
    // Through the link, the file is named as the link leads to it.
    const fs::path file = named == link ? mine / "../locked/shared.json" : target;
    const std::string through = named == link ? "a link to " + file.string() + ", " : "";
    struct Mode {
      mode_t bits;
      std::string_view text;
      bool written;
    };
    // Execute bits let nobody else read or write what is written.
    for (const auto& [mode, mode_text, writes] : {Mode{0600, "0600", true}, Mode{0711, "0711", true},
                                                  Mode{0640, "0640", false}, Mode{0602, "0602", false}}) {
      put_file(target, k_older);
      ASSERT_EQ(::chmod(target.c_str(), mode), 0);
      struct stat before {};
      ASSERT_EQ(::stat(target.c_str(), &before), 0);

      SysResult<void> written;
      as_user_kept_out_of(locked, [&] { written = replace_file(named, as_bytes(k_plaintext)); });
      struct stat after {};
      ASSERT_EQ(::stat(target.c_str(), &after), 0);
      EXPECT_EQ((std::pair{after.st_ino, after.st_uid}), (std::pair{before.st_ino, before.st_uid}));
      EXPECT_EQ(after.st_mode & 07777, mode) << named << " " << mode;
      if (writes) {
        ASSERT_TRUE(written) << named << ": " << written.error().message;
        EXPECT_EQ(written_back(target), k_plaintext) << named;
      } else {
        ASSERT_FALSE(written) << named << " " << mode;
        EXPECT_EQ(
            written.error().message,
            named.string() + ": " + through + "a file of yours with mode " + std::string(mode_text) +
                " that can only be written in place, and that others may read or write: a change of "
                "mode would not close what they opened already. Once nobody else holds it open, make it "
                "owner-only (`chmod 600 " +
                file.string() + "`) and run the command again, or name another file");
        EXPECT_EQ(written_back(target), k_older) << named << " " << mode;
      }
    }
  }
  EXPECT_EQ(fs::read_symlink(link), "../locked/shared.json");
  EXPECT_EQ(entries_in(locked), 1u);
  EXPECT_EQ(entries_in(mine), 1u);
}

// The same file of another user (root's too, for anyone but root) is never
// written in place, named directly or through a link: its owner would read
// what lands there.
TEST(ReplaceFile, AFileOfAnotherUserARenameCannotReachIsRefusedAndLeftAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user takes root";
  testing::TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path locked = dir.path() / "locked";
  const fs::path mine = dir.path() / "mine";
  fs::create_directories(locked);
  fs::create_directories(mine);
  const fs::path target = locked / "theirs.json";
  put_file(target, "theirs");
  constexpr auto k_read_write_for_all = static_cast<fs::perms>(0666);
  fs::permissions(target, k_read_write_for_all);
  const fs::path link = mine / "out";
  fs::create_symlink(target, link);
  constexpr uid_t k_nobody = 65534;
  for (const fs::path& own : {mine, link}) ASSERT_EQ(::lchown(own.c_str(), k_nobody, k_nobody), 0);

  for (const fs::path& named : {link, target}) {
    SysResult<void> written;
    as_user_kept_out_of(locked, [&] { written = replace_file(named, as_bytes(k_plaintext)); });
    ASSERT_FALSE(written) << named;
    EXPECT_EQ(
        written.error().message,
        named.string() + ": " + (named == link ? "a link to " + target.string() + ", " : "") +
            "a file of uid 0 that is not yours and can only be written in place; name a file of your own");
    EXPECT_EQ(written_back(target), "theirs");
    EXPECT_EQ(permissions_of(target), k_read_write_for_all);
    EXPECT_EQ(entries_in(locked), 1u);
  }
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
  // Another user's link further along a chain of the user's own leads the
  // bytes just as far.
  const fs::path chain = dir.path() / "chain";
  fs::create_symlink(link, chain);
  struct Refused {
    fs::path path;
    fs::path named;  // the file or link refused
    std::string reason;
  };
  const Refused refused[] = {
      {fifo, fifo, "a FIFO of uid 65534, neither yours nor root's"},
      {link, link, "a link of uid 65534, neither yours nor root's"},
      {chain, link, "a link of uid 65534, neither yours nor root's"},
  };
  for (const auto& [path, named, reason] : refused) {
    const auto written = replace_file(path, as_bytes(k_plaintext));
    ASSERT_FALSE(written) << path;
    EXPECT_EQ(written.error().message, named.string() + ": " + reason);
    EXPECT_EQ(written.error().reason, reason);
  }
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  EXPECT_TRUE(fs::is_symlink(link) && fs::is_symlink(chain));
  EXPECT_EQ(entries_in(dir.path()), 3u);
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
