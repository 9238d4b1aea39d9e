/*
 * Writes JSON documents to files and streams and reads them back, checking both the bytes and the
 * way failures are told. write_document reports the stage that failed along with a bare reason,
 * while write_document_file turns a failure into an error that names the path. Failures of the
 * file system are of kind Config and failures of the JSON itself of kind Json. Two rules run
 * through the tests: a failed write leaves the earlier file as it was, and a link at the
 * destination is replaced under never_follow.
 */
#include "core/portability/document_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/temp_dir.hpp"

namespace korvella::core::portability {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads in binary so that the comparison sees the exact bytes. A file that cannot be opened yields
// an empty text, not a failure.
std::string read_back(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Larger than the serializer's buffer, so the document reaches the file in several pieces.
json large_document() {
  json tasks = json::array();
  for (int i = 0; i < 2000; ++i)
    tasks.push_back({{"id", std::to_string(i)}, {"title", "caf\u00e9 " + std::to_string(i)}});
  return {{"mode", "plaintext"}, {"format", "korvella-export"}, {"tasks", std::move(tasks)}};
}

TEST(WriteDocumentFileTest, WritesThePrettyDocumentWithoutATrailingLineBreak) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "export.json";
  const json document = large_document();
  const auto written = write_document_file(path, document);
  ASSERT_TRUE(written) << written.error().display();
  const std::string text = read_back(path);
  EXPECT_EQ(text, document.dump(2));
  // The returned count is in bytes, not characters: the accented letter in the titles takes two
  // bytes in UTF-8.
  EXPECT_EQ(*written, text.size());
  EXPECT_EQ(read_document_file(path).value(), document);

  std::ostringstream out;
  ASSERT_TRUE(print_document(out, document));
  // Only the stream form ends with a line break; the file holds exactly the dumped text.
  EXPECT_EQ(out.str(), document.dump(2) + "\n");
}

TEST(PrintDocumentTest, AStreamThatRefusesTheBytesIsAnErrorNotAFinishedExport) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);  // as a full disk leaves standard output
  const auto printed = print_document(out, large_document());
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error().display(), "configuration error: could not write the document to standard output");
}

TEST(WriteDocumentFileTest, ANonUtf8TextIsAJsonErrorAndTheOldFileStays) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "export.json";
  // The temporary stream closes at the end of the statement, so "old" is on disk before the write
  // under test begins.
  std::ofstream(path) << "old";
  json document = large_document();
  // Object keys are written in sorted order, so "tasks" comes last and this element is the very
  // end of the document. The error therefore arises after nearly everything has been serialized,
  // which is the hard case for keeping the old file.
  document["tasks"].push_back({{"title", std::string("\xff\xfe")}});
  const auto written = write_document_file(path, document);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), CliError::Kind::Json);
  EXPECT_EQ(read_back(path), "old");
  // One entry means that the failed write left no partial file beside export.json.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteDocumentFileTest, FailuresNameThePath) {
  testing::TempDir dir;
  // The parent folder does not exist, and writing must report that instead of creating it.
  const fs::path missing = dir.path() / "missing" / "out.json";
  const auto written = write_document_file(missing, json::object());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), CliError::Kind::Config);
  EXPECT_EQ(written.error().message(), "could not write " + missing.string() + ": No such file or directory");

  const auto unread = read_document_file(missing);
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().kind(), CliError::Kind::Config);
  EXPECT_EQ(unread.error().message(), "could not read " + missing.string() + ": No such file or directory");
  const auto folder = read_document_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "could not read " + dir.path().string() + ": not a regular file");

  const fs::path broken = dir.path() / "broken.json";
  // The file can be read but its trailing comma is not valid JSON, so the kind is Json and not
  // Config.
  std::ofstream(broken) << "{\"a\": 1,}";
  const auto parsed = read_document_file(broken);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().kind(), CliError::Kind::Json);
}

TEST(WriteDocumentTest, KeepsTheStageOfAFailureApartWithItsOwnText) {
  testing::TempDir dir;
  const fs::path missing = dir.path() / "missing" / "out.json";
  const auto unwritten = write_document(missing, json::object(), platform::LinkRule::never_follow);
  ASSERT_FALSE(unwritten);
  EXPECT_EQ(unwritten.error().stage, DocumentWriteFailure::Stage::write);
  // The reason leaves out the path, which lets a caller build its own sentence around it.
  EXPECT_EQ(unwritten.error().reason, "No such file or directory");
  EXPECT_EQ(unwritten.error().error.kind(), CliError::Kind::Config);

  const fs::path path = dir.path() / "out.json";
  std::ofstream(path) << "old";
  const json document = {{"title", std::string("\xff")}};
  const auto unserialized = write_document(path, document, platform::LinkRule::never_follow);
  ASSERT_FALSE(unserialized);
  EXPECT_EQ(unserialized.error().stage, DocumentWriteFailure::Stage::serialize);
  EXPECT_NE(unserialized.error().reason.find("invalid UTF-8"), std::string::npos) << unserialized.error().reason;
  EXPECT_EQ(unserialized.error().error.kind(), CliError::Kind::Json);
  // A serialize failure must not touch the destination even when a file already stands there.
  EXPECT_EQ(read_back(path), "old");
}

TEST(WriteDocumentTest, NeverFollowReplacesALinkInsteadOfWritingItsTarget) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "elsewhere.txt";
  std::ofstream(target) << "keep";
  const fs::path path = dir.path() / "export.json";
  fs::create_symlink(target, path);
  const json document = large_document();
  const auto written = write_document(path, document, platform::LinkRule::never_follow);
  ASSERT_TRUE(written) << written.error().reason;
  // Reading through a link would show the new text even if the target had been overwritten, so the
  // link itself is checked here and the target's content at the end.
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(read_back(path), document.dump(2));
  EXPECT_EQ(*written, fs::file_size(path));
  EXPECT_EQ(read_back(target), "keep");
}

}  // namespace
}  // namespace korvella::core::portability
