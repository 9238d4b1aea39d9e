/*
 * Packs small archives in memory, extracts them into a fresh staging folder and checks the
 * returned set of names against what is really on disk. Staging supplies the folder and the usual
 * arguments, while error_of turns a result into text so that an unexpected success also shows up
 * in a comparison. Some tests call extract_release_archive directly, because they need bytes that
 * build_archive would not produce.
 */
#include "core/update/release_archive.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/archive_builder.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::update {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::ArchiveKind;
using testing::build_archive;

std::string read_back(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Directory iteration has no fixed order, so the names are sorted before they are compared.
// Folders and links are listed too, which means any leftover fails the comparison, not just stray
// files.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A staging folder inside an install folder, as the install makes it.
struct Staging {
  // Must stay declared before dir: members are initialised in declaration order, and dir is built
  // from install.path().
  testing::TempDir install;
  fs::path dir = install.path() / ".korvella-update-test";
  Staging() { fs::create_directory(dir); }

  Result<StagedNames> extract(ArchiveKind kind, const std::vector<ArchiveEntry>& entries,
                              std::string_view name = "korvella-x86_64.tar.gz",
                              std::uint64_t allowance = k_max_unpacked_bytes) {
    return extract_release_archive(build_archive(kind, entries), name, dir, allowance);
  }
};

std::string error_of(const Result<StagedNames>& result) {
  return result ? "no error" : result.error().display();
}

TEST(ExtractReleaseArchive, StagesBothProgramsByLastComponentAndNothingElse) {
  for (auto [kind, name] : {std::pair{ArchiveKind::tar_gz, "korvella-x86_64.tar.gz"},
                            std::pair{ArchiveKind::zip, "korvella-0.1.70.zip"}}) {
    Staging s;
    // Both separators count, so dist\korvella-mcp yields korvella-mcp. The match is exact: a
    // capital, a trailing blank or a longer name is skipped. The folder entry called korvella
    // comes last, so it would disturb the file already staged if folders were not passed over.
    auto staged = s.extract(kind,
                            {ArchiveEntry::folder("dist/"),
                             {"dist/korvella", "new cli"},
                             {"dist\\korvella-mcp", "new mcp"},
                             {"dist/README", "read me"},
                             {"dist/korvella-extra", "x"},
                             {"Korvella", "capital"},
                             {"korvella ", "trailing blank"},
                             ArchiveEntry::folder("korvella/")},
                            name);
    ASSERT_TRUE(staged) << error_of(staged);
    EXPECT_EQ(*staged, (StagedNames{"korvella", "korvella-mcp"})) << name;
    EXPECT_EQ(listing(s.dir), (std::vector<std::string>{"korvella", "korvella-mcp"})) << name;
    EXPECT_EQ(read_back(s.dir / "korvella"), "new cli") << name;
    EXPECT_EQ(read_back(s.dir / "korvella-mcp"), "new mcp") << name;
    // Staged files carry 0700, with nothing for group or others. The mask leaves out the file type
    // and special bits.
    EXPECT_EQ((fs::status(s.dir / "korvella").permissions() & fs::perms::all), fs::perms::owner_all) << name;
  }
}

TEST(ExtractReleaseArchive, ALaterEntryOfTheSameNameWins) {
  Staging s;
  // Both paths reduce to korvella, so the second overwrites the first and the set still holds one
  // name.
  auto staged = s.extract(ArchiveKind::tar_gz, {{"a/korvella", "first"}, {"b/korvella", "second"}});
  ASSERT_TRUE(staged) << error_of(staged);
  EXPECT_EQ(*staged, StagedNames{"korvella"});
  EXPECT_EQ(read_back(s.dir / "korvella"), "second");
}

TEST(ExtractReleaseArchive, NeverWritesOutsideTheStagingFolderOrThroughALink) {
  Staging s;
  const fs::path outside = s.install.path() / "outside";
  // The first and last paths are cut to their last component and land in the staging folder. Both
  // link entries share the name korvella-mcp with the last file: had the symlink been created and
  // followed, "absolute" would have gone to outside, and the listing of the install folder would
  // show it.
  auto staged = s.extract(ArchiveKind::tar_gz, {{"../korvella", "climbed"},
                                                ArchiveEntry::symlink("korvella-mcp", outside.string()),
                                                ArchiveEntry::hardlink("korvella-mcp", "korvella"),
                                                {"/abs/korvella-mcp", "absolute"}});
  ASSERT_TRUE(staged) << error_of(staged);
  EXPECT_EQ(listing(s.install.path()), std::vector<std::string>{".korvella-update-test"});
  EXPECT_EQ(read_back(s.dir / "korvella"), "climbed");
  EXPECT_EQ(read_back(s.dir / "korvella-mcp"), "absolute");
  // symlink_status does not follow links, so a link to a regular file would fail here, where
  // fs::status would accept it.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s.dir / "korvella-mcp")));

  // A link planted in the staging folder is not written through.
  Staging planted;
  // The link dangles, since outside does not exist. A plain open for writing would follow it and
  // create the target, which the last expectation rules out; the expected error shows that staging
  // refuses a name that is already taken.
  fs::create_symlink(outside, planted.dir / "korvella");
  EXPECT_EQ(error_of(planted.extract(ArchiveKind::tar_gz, {{"korvella", "x"}})),
            "configuration error: could not stage korvella: File exists");
  EXPECT_FALSE(fs::exists(outside));
}

TEST(ExtractReleaseArchive, WithoutTheProgramsTheSetIsEmpty) {
  Staging s;
  auto staged = s.extract(ArchiveKind::tar_gz, {{"README", "nothing here"}});
  ASSERT_TRUE(staged) << error_of(staged);
  EXPECT_TRUE(staged->empty());
  EXPECT_TRUE(listing(s.dir).empty());
}

TEST(ExtractReleaseArchive, TheNameChoosesTheFormat) {
  for (const char* name :
       {"korvella.ZIP", "korvella.tgz", "korvella.tar", "korvella.gz", "korvella.TAR.GZ"}) {
    // The bytes are the same valid gzip-compressed tar for each name, so only the name can cause
    // the refusal. Suffixes are case-sensitive, as .ZIP and .TAR.GZ show, and .tgz is not taken as
    // short for .tar.gz.
    Staging s;
    EXPECT_EQ(error_of(s.extract(ArchiveKind::tar_gz, {{"korvella", "x"}}, name)),
              std::string("configuration error: unsupported Korvella archive format `") + name + "`");
    EXPECT_TRUE(listing(s.dir).empty());
  }
}

TEST(ExtractReleaseArchive, DamagedOrForeignBytesAreRefused) {
  const Bytes good = build_archive(ArchiveKind::tar_gz, {{"korvella", std::string(200000, 'k')},
                                                         {"korvella-mcp", std::string(200000, 'm')}});
  // Cut in the middle of the data: whichever step meets the end reports it.
  Staging cut;
  // Where half of the compressed bytes ends within the tar stream depends on the compression, so
  // an error from reading an entry and one from extracting it are both accepted.
  auto truncated = extract_release_archive(ByteView(good).first(good.size() / 2), "korvella.tar.gz", cut.dir);
  EXPECT_TRUE(error_of(truncated).starts_with("configuration error: could not read tar entry: ") ||
              error_of(truncated).starts_with("configuration error: could not extract "))
      << error_of(truncated);

  Staging plain;
  EXPECT_EQ(error_of(plain.extract(ArchiveKind::plain_tar, {{"korvella", "x"}})),
            "configuration error: could not read tar archive: the data is not gzip-compressed");

  Staging junk;
  const std::string text = "this is no archive at all";
  // The same text is refused as a zip and then as a tar, so the error follows the format chosen by
  // the name and not a guess from the content.
  EXPECT_TRUE(error_of(extract_release_archive(as_bytes(text), "korvella.zip", junk.dir))
                  .starts_with("configuration error: could not read zip archive: "));
  EXPECT_TRUE(error_of(extract_release_archive(as_bytes(text), "korvella.tar.gz", junk.dir))
                  .starts_with("configuration error: could not read tar archive: "));
}

TEST(ExtractReleaseArchive, AnEncryptedZipEntryFailsEvenWhenNotWanted) {
  Staging s;
  // README would be skipped anyway, but an encrypted entry ends the whole extraction instead of
  // being passed over.
  EXPECT_EQ(error_of(s.extract(ArchiveKind::encrypted_zip, {{"README", "secret"}}, "korvella.zip")),
            "configuration error: could not read zip entry: encrypted entries are not supported");
}

TEST(ExtractReleaseArchive, WhatItUnpacksToIsCapped) {
  const std::string block(600, 'x');
  // A skipped entry counts too: skipping it still decompresses it.
  Staging s;
  // README's 600 bytes fit in the 1000, and korvella's bring the total to 1200. The program that
  // crosses the limit must leave no partial file behind.
  EXPECT_EQ(error_of(s.extract(ArchiveKind::tar_gz, {{"README", block}, {"korvella", block}},
                               "korvella.tar.gz", 1000)),
            "configuration error: could not read tar entry: the archive unpacks to more than 1000 bytes");
  EXPECT_TRUE(listing(s.dir).empty());

  Staging fits;
  // 600 + 1 = 601 bytes of content pass, although the tar stream with its 512-byte headers and
  // padding is longer than 1000. The allowance therefore counts entry contents, not the raw
  // stream.
  EXPECT_TRUE(fits.extract(ArchiveKind::tar_gz, {{"README", block}, {"korvella", "y"}}, "k.tar.gz", 1000));
}

}  // namespace
}  // namespace korvella::core::update
