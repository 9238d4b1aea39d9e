/*
 * Tests what is particular to the credential store kept in files: owner-only modes, the checks on
 * the folders around it, file names made from a digest, the record of names that makes listing
 * possible, and replacement of an entry in one step. Tests write through the store and look at the
 * directory directly, or plant something there first, using file_name and name_record to find the
 * paths. The umask and the file size limit belong to the whole process, so the first is restored
 * at once and the second is set only in a child.
 */
#include "platform/file_credential_store.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <regex>
#include <thread>

#include "crypto/blake2b.hpp"
#include "support/temp_dir.hpp"

namespace korvella::platform {
namespace {

// lstat looks at the entry itself, so a link would not pass with the mode of its target.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FileCredentialStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path dir() const { return m_temp.path() / "config" / "credentials"; }
  // Where the store keeps this entry, so a test can plant, inspect or remove the file behind the
  // store's back.
  std::filesystem::path entry(std::string_view service, std::string_view user) const {
    return dir() / m_store.file_name(service, user);
  }
  testing::TempDir m_temp;
  // Initialised after m_temp, whose path it uses. Neither folder exists until a test makes it or a
  // write does.
  FileCredentialStore m_store{m_temp.path() / "config" / "credentials", &crypto::blake2b_128_hex};
};

TEST_F(FileCredentialStoreTest, DirectoryAndFilesAreOwnerOnlyWhateverTheUmask) {
  // With the mask at 0 the exact modes below come from the store alone. The mask is put back
  // before an assertion can return.
  const mode_t old_mask = ::umask(0);
  auto written = m_store.write("korvella-mcp", "a@example.com", "pw");
  ::umask(old_mask);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(mode_of(m_temp.path() / "config"), 0700u);
  EXPECT_EQ(mode_of(dir()), 0700u);
  EXPECT_EQ(mode_of(entry("korvella-mcp", "a@example.com")), 0600u);

  ::umask(0277);  // a umask that would leave the owner unable to read
  written = m_store.write("korvella-mcp", "b@example.com", "pw");
  ::umask(old_mask);
  ASSERT_TRUE(written);
  EXPECT_EQ(mode_of(entry("korvella-mcp", "b@example.com")), 0600u);
}

TEST_F(FileCredentialStoreTest, AnOpenExistingDirectoryIsMadeOwnerOnly) {
  std::filesystem::create_directories(dir());
  ::chmod(dir().c_str(), 0755);
  // 0755 lets others list the folder; a write tightens it to 0700 rather than refusing it.
  ASSERT_TRUE(m_store.write("s", "u", "x"));
  EXPECT_EQ(mode_of(dir()), 0700u);
}

// The folder the store's directory is made in is the configuration folder: a
// shared sticky one, or one of another user, never receives the credentials.
TEST_F(FileCredentialStoreTest, AWriteGoesOnlyIntoAConfigurationFolderThatPassesItsChecks) {
  const auto config = m_temp.path() / "config";
  std::filesystem::create_directories(config);
  ASSERT_EQ(::chmod(config.c_str(), 01777), 0);
  const std::string sticky =
      "the configuration folder " + config.string() + " is sticky and others can write it";
  // The check and the write have to refuse alike, so a caller that asks first gets the answer a
  // write would give.
  for (auto result : {m_store.write("s", "u", "x"), m_store.check_writable()}) {
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with(sticky)) << result.error().message;
  }
  struct stat st {};
  ASSERT_EQ(::stat(config.c_str(), &st), 0);
  // Mask 07777 takes in the sticky bit: the refused folder is left as it was, not repaired.
  EXPECT_EQ(st.st_mode & 07777, 01777u);
  EXPECT_FALSE(std::filesystem::exists(dir()));

  // 0700 clears the sticky bit, so ownership is the one thing left that can be refused.
  ASSERT_EQ(::chmod(config.c_str(), 0700), 0);
  // Only root can give a folder away; for other users this part is left out.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(config.c_str(), 65534, 65534), 0);
    const auto foreign = m_store.write("s", "u", "x");
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().message,
              "the configuration folder " + config.string() +
                  " belongs to another user, who could read and replace the credentials "
                  "kept there; use a folder of your own (KORVELLA_CONFIG_DIR)");
    EXPECT_FALSE(std::filesystem::exists(dir()));
    ASSERT_EQ(::chown(config.c_str(), 0, 0), 0);
  }
  ASSERT_TRUE(m_store.check_writable());
  ASSERT_TRUE(m_store.write("s", "u", "x"));
}

TEST_F(FileCredentialStoreTest, NoTemporaryFileStaysBehind) {
  // Sizes run from 0 to 400 bytes over the same entry; five writes still leave two files, the
  // entry and its name record.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(m_store.write("s", "u", std::string(100 * i, 'x')));
  ASSERT_TRUE(m_store.write("s", "v", "y"));
  ASSERT_TRUE(m_store.erase("s", "v"));
  std::vector<std::string> kept{m_store.file_name("s", "u"), m_store.name_record("s", "u")};
  std::ranges::sort(kept);
  EXPECT_EQ(names_in(dir()), kept);
}

// The digest in an entry's file name cannot be turned back into its user, so
// only an entry whose names were recorded beside it can be listed.
TEST_F(FileCredentialStoreTest, AnEntryIsListedOnlyWithItsNamesBesideIt) {
  ASSERT_TRUE(m_store.write("s", "u@example.com", "recorded"));
  // As an earlier build left it: the entry alone.
  { std::ofstream(entry("s", "U@Example.com")) << "unrecorded"; }
  // Names whose entry is gone (a write stopped between the two) name nothing.
  ASSERT_TRUE(m_store.write("s", "gone@example.com", "x"));
  // Leaves the name record without its entry, which the listing has to pass over.
  std::filesystem::remove(entry("s", "gone@example.com"));
  auto users = m_store.users("s");
  ASSERT_TRUE(users) << users.error().message;
  EXPECT_EQ(*users, std::vector<std::string>{"u@example.com"});
  // Reading needs no record: the file name is worked out from the service and user given.
  auto unrecorded = m_store.read("s", "U@Example.com");
  ASSERT_TRUE(unrecorded && *unrecorded);
  EXPECT_EQ((*unrecorded)->view(), "unrecorded");

  // Written again by this store, it is listed; erased, its names go with it.
  ASSERT_TRUE(m_store.write("s", "U@Example.com", "recorded now"));
  users = m_store.users("s");
  ASSERT_TRUE(users);
  EXPECT_EQ(users->size(), 2u);
  ASSERT_TRUE(m_store.erase("s", "U@Example.com"));
  EXPECT_FALSE(std::filesystem::exists(dir() / m_store.name_record("s", "U@Example.com")));
  users = m_store.users("s");
  ASSERT_TRUE(users);
  EXPECT_EQ(*users, std::vector<std::string>{"u@example.com"});
}

TEST_F(FileCredentialStoreTest, FileNamesAreFixedPlainAndDistinct) {
  // 32 hex digits are the 128 bits of the digest, so a 600 character user name gives a file name
  // as short as the others.
  const std::regex plain("entry-[0-9a-f]{32}");
  for (auto [service, user] : std::vector<std::pair<std::string, std::string>>{
           {"ab", "c"}, {"a", "bc"}, {"s", "../../etc/passwd"}, {"s", std::string(600, 'u')}, {"s", ""}}) {
    EXPECT_TRUE(std::regex_match(m_store.file_name(service, user), plain)) << user;
  }
  // Both pairs join to abc, so the boundary between service and user has to count in the digest.
  EXPECT_NE(m_store.file_name("ab", "c"), m_store.file_name("a", "bc"));
}

TEST_F(FileCredentialStoreTest, AnEntryThatIsALinkIsNeitherReadNorWrittenThrough) {
  ASSERT_TRUE(m_store.write("s", "other", "setup"));  // creates the directory
  const auto victim = m_temp.path() / "victim";
  { std::ofstream(victim) << "precious"; }
  std::filesystem::create_symlink(victim, entry("s", "u"));

  auto read = m_store.read("s", "u");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, StoreError::Kind::failure);

  // The write replaces the link itself instead of following it, so the victim keeps its text and
  // the entry becomes a regular file.
  ASSERT_TRUE(m_store.write("s", "u", "new secret"));
  std::ifstream in(victim);
  std::string victim_text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(victim_text, "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(entry("s", "u")));
  auto again = m_store.read("s", "u");
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->view(), "new secret");
}

// A FIFO would block an ordinary open until some writer came; a device is no entry either.
TEST_F(FileCredentialStoreTest, AnEntryThatIsNotARegularFileIsRefusedWithoutWaiting) {
  ASSERT_TRUE(m_store.write("s", "other", "setup"));
  ASSERT_EQ(::mkfifo(entry("s", "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(entry("s", "dir"));
  for (const char* user : {"fifo", "dir"}) {
    auto read = m_store.read("s", user);
    ASSERT_FALSE(read) << user;
    EXPECT_EQ(read.error().kind, StoreError::Kind::failure) << user;
    EXPECT_TRUE(
        read.error().message.ends_with(m_store.file_name("s", user) + " is not a regular file of this user"))
        << read.error().message;
  }
  // The entry can still be written over and read back.
  ASSERT_TRUE(m_store.write("s", "fifo", "new secret"));
  auto again = m_store.read("s", "fifo");
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->view(), "new secret");
}

TEST_F(FileCredentialStoreTest, ADirectoryThatIsALinkIsRefused) {
  const auto real = m_temp.path() / "elsewhere";
  std::filesystem::create_directories(real);
  std::filesystem::create_directories(dir().parent_path());
  std::filesystem::create_directory_symlink(real, dir());
  EXPECT_FALSE(m_store.write("s", "u", "x"));
  EXPECT_FALSE(m_store.read("s", "u"));
  // A write through the link would have left files in the folder it points to.
  EXPECT_TRUE(std::filesystem::is_empty(real));
}

TEST_F(FileCredentialStoreTest, ReadersSeeTheOldTextOrTheNewNeverPartOfOne) {
  // Different letters and lengths let a cut or mixed text match neither.
  const std::string a(4000, 'a');
  const std::string b(9000, 'b');
  ASSERT_TRUE(m_store.write("s", "u", a));
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    FileCredentialStore other(dir(), &crypto::blake2b_128_hex);
    while (!done) {
      auto r = other.read("s", "u");
      // A failed read or a missing entry counts as torn too: the entry must be there at each
      // moment of a replacement.
      if (!r || !*r || ((*r)->view() != a && (*r)->view() != b)) ++torn;
    }
  });
  // Starts with b over the a written above and then alternates, so each write changes the text.
  for (int i = 0; i < 150; ++i) ASSERT_TRUE(m_store.write("s", "u", i % 2 ? a : b));
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
}

// Runs in a child process: a file size limit makes the write stop after 10 bytes.
// Exits 0 when the write failed, the old text is still there and no file is left over.
[[noreturn]] void write_past_a_size_limit(FileCredentialStore& store, const std::filesystem::path& dir) {
  ::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
  // process. The hard limit is lowered too and cannot be raised again without privilege, hence the
  // child.
  const rlimit limit{10, 10};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  auto written = store.write("s", "u", std::string(1000, 'n'));
  auto read = store.read("s", "u");
  const bool old_kept = read && *read && (*read)->view() == "old";
  // The entry and its names, nothing left over.
  std::vector<std::string> kept{store.file_name("s", "u"), store.name_record("s", "u")};
  std::ranges::sort(kept);
  // _Exit ends the child at once without running destructors, so the temporary folder stays for
  // the parent to remove.
  std::_Exit(!written && old_kept && names_in(dir) == kept ? 0 : 1);
}

TEST_F(FileCredentialStoreTest, AWriteThatFailsHalfwayLeavesTheOldEntry) {
  ASSERT_TRUE(m_store.write("s", "u", "old"));
  EXPECT_EXIT(write_past_a_size_limit(m_store, dir()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvella::platform
