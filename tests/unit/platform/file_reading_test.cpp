#include "platform/file_reading.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/temp_dir.hpp"

namespace korvella::platform {
namespace {

namespace fs = std::filesystem;

std::string text_of(const SecretBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ReadRegularFile, ReadsTheWholeFileThroughALink) {
  testing::TempDir dir;
  // Larger than one read, with a NUL, so a short or text-only read shows.
  std::string content(200 * 1024 + 7, 'x');
  content[1000] = '\0';
  std::ofstream(dir.path() / "big.bin", std::ios::binary) << content;
  fs::create_symlink(dir.path() / "big.bin", dir.path() / "link");
  const auto read = read_regular_file(dir.path() / "link");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(text_of(*read), content);
}

TEST(ReadRegularFile, ReadsAnEmptyFile) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "empty").close();
  const auto read = read_regular_file(dir.path() / "empty");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->empty());
}

TEST(ReadRegularFile, RefusesAnythingButARegularFileWithoutBlocking) {
  testing::TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No writer ever opens the FIFO: a blocking open or read would hang here.
  for (const fs::path& path : {fifo, fs::path("/dev/zero"), dir.path()}) {
    const auto read = read_regular_file(path);
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.error().message, path.string() + ": not a regular file");
  }
}

TEST(ReadRegularFile, AMissingFileNamesThePathAndTheReason) {
  testing::TempDir dir;
  const auto read = read_regular_file(dir.path() / "absent.txt");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message,
            "open " + (dir.path() / "absent.txt").string() + ": No such file or directory");
}

// The real path is that of the file opened: through a chain of links, and
// still after the link is pointed elsewhere.
TEST(RegularFile, TellsWhereTheOpenedFileReallyLies) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "inner");
  std::ofstream(dir.path() / "inner" / "secret") << "s";
  std::ofstream(dir.path() / "decoy") << "d";
  fs::create_symlink(dir.path() / "inner" / "secret", dir.path() / "first");
  fs::create_symlink(dir.path() / "first", dir.path() / "second");
  auto file = RegularFile::open(dir.path() / "second");
  ASSERT_TRUE(file) << file.error().message;
  fs::remove(dir.path() / "first");
  fs::create_symlink(dir.path() / "decoy", dir.path() / "first");
  const auto real = file->real_path();
  ASSERT_TRUE(real) << real.error().message;
  EXPECT_EQ(*real, fs::canonical(dir.path() / "inner" / "secret"));
  const auto read = file->read_all();
  ASSERT_TRUE(read);
  EXPECT_EQ(text_of(*read), "s");
}

}  // namespace
}  // namespace korvella::platform
