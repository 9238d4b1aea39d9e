/*
 * Checks three rules about file names: the name taken from an attachment's path, the media type
 * looked up from its extension, and the name a received attachment is written under. Each rule has
 * its own case type, fixture and table. They differ in how they treat bad input: the first returns
 * a Config error, the second returns nothing, and the third falls back to `attachment.bin`.
 */
#include "core/attachment_names.hpp"

#include <gtest/gtest.h>

namespace korvella::core {
namespace {

constexpr const char* k_no_name = "attachment file path must include a file name";

struct NameCase {
  const char* name;
  std::string path;
  std::optional<std::string> file_name;  // nothing: the error
};

class AttachmentFileNameTest : public ::testing::TestWithParam<NameCase> {};

// The message is compared as well as the kind, so all failing rows, whether empty, blank, `..` or
// not UTF-8, must give the same error text.
TEST_P(AttachmentFileNameTest, DerivesNameOrFails) {
  const auto& c = GetParam();
  const auto result = attachment_file_name(c.path);
  if (c.file_name) {
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(*result, *c.file_name);
  } else {
    ASSERT_FALSE(result.has_value()) << *result;
    EXPECT_EQ(result.error().kind(), CliError::Kind::Config);
    EXPECT_EQ(result.error().message(), k_no_name);
  }
}

// The last component counts once trailing separators and `.` are skipped, so `a/b/./` gives `b`.
// `..` is not skipped: `a/..` fails rather than giving `a`. A name of white space alone fails,
// U+3000 included, but leading blanks before real text are kept as they are.
INSTANTIATE_TEST_SUITE_P(Paths, AttachmentFileNameTest,
                         ::testing::Values(NameCase{"keeps_case", "docs/REPORT.PDF", "REPORT.PDF"},
                                           NameCase{"bare_name", "notes.txt", "notes.txt"},
                                           NameCase{"trailing_separator_names_directory", "some/dir/", "dir"},
                                           NameCase{"current_dir_skipped", "a/b/./", "b"},
                                           NameCase{"doubled_separators", "a//b", "b"},
                                           NameCase{"leading_spaces_kept", "dir/  padded.md", "  padded.md"},
                                           NameCase{"parent_last", "a/..", std::nullopt},
                                           NameCase{"only_spaces", "dir/   ", std::nullopt},
                                           NameCase{"only_unicode_space", "dir/\xE3\x80\x80", std::nullopt},
                                           NameCase{"empty", "", std::nullopt},
                                           NameCase{"root", "/", std::nullopt},
                                           NameCase{"dot", ".", std::nullopt},
                                           NameCase{"not_utf8", "dir/caf\xE9.txt", std::nullopt}),
                         [](const auto& info) { return info.param.name; });

struct MediaCase {
  const char* name;
  std::string path;
  // Nothing when the path has no extension or one without a known type.
  std::optional<std::string_view> media_type;
};

class ContentTypeTest : public ::testing::TestWithParam<MediaCase> {};

TEST_P(ContentTypeTest, LooksUpExtension) {
  EXPECT_EQ(content_type_for_extension(GetParam().path), GetParam().media_type);
}

// The text after the last dot of the last component is looked up without regard to case:
// `archive.tar.gz` is tried as `gz`, which has no type, and the dot in `v1.pdf/readme` belongs to
// a directory. A trailing separator is skipped, so `dir.png/` is still a PNG. Unlike the name
// rule, this one accepts a name that is not UTF-8 as long as the extension itself is readable:
// `caf\xE9.png` has a type, `b.pd\xFF` has none.
INSTANTIATE_TEST_SUITE_P(
    Paths, ContentTypeTest,
    ::testing::Values(MediaCase{"upper_case", "REPORT.PDF", "application/pdf"},
                      MediaCase{"md", "a/b.md", "text/markdown"}, MediaCase{"txt", "b.txt", "text/plain"},
                      MediaCase{"gif", "b.gif", "image/gif"}, MediaCase{"jpg", "b.JpG", "image/jpeg"},
                      MediaCase{"jpeg", "b.jpeg", "image/jpeg"}, MediaCase{"png", "b.png", "image/png"},
                      MediaCase{"apng", "b.apng", "image/apng"}, MediaCase{"avif", "b.avif", "image/avif"},
                      MediaCase{"webp", "b.webp", "image/webp"}, MediaCase{"svg", "b.svg", "image/svg+xml"},
                      MediaCase{"zip", "b.zip", "application/zip"},
                      MediaCase{"json", "b.json", "application/json"}, MediaCase{"mp4", "b.mp4", "video/mp4"},
                      MediaCase{"mov", "b.mov", "video/quicktime"}, MediaCase{"m4v", "b.m4v", "video/x-m4v"},
                      MediaCase{"webm", "b.webm", "video/webm"},
                      MediaCase{"last_dot_counts", "archive.tar.gz", std::nullopt},
                      MediaCase{"leading_dot_only", ".bashrc", std::nullopt},
                      MediaCase{"two_leading_dots", "..pdf", "application/pdf"},
                      MediaCase{"no_dot", "Makefile", std::nullopt},
                      MediaCase{"trailing_dot", "file.", std::nullopt},
                      MediaCase{"dot_in_directory_only", "v1.pdf/readme", std::nullopt},
                      MediaCase{"trailing_separator", "dir.png/", "image/png"},
                      MediaCase{"extension_not_utf8", "b.pd\xFF", std::nullopt},
                      MediaCase{"name_not_utf8_extension_fine", "caf\xE9.png", "image/png"},
                      MediaCase{"parent_last", "x.png/..", std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct DownloadNameCase {
  const char* name;
  // Nothing and the empty string are different inputs with the same result, the fallback name.
  std::optional<std::string> sealed;
  // The name expected under the default rule, where three or more dots stay as they are. `.` and
  // `..` turn into the fallback under either rule.
  std::string written_as;
  // Where the rule for names of dots alone makes a difference.
  std::optional<std::string> written_as_when_all_dots_refused = std::nullopt;
};

class DownloadFileNameTest : public ::testing::TestWithParam<DownloadNameCase> {};

// Both slash kinds separate components whatever the platform, and a drive prefix is cut off too:
// `C:evil.exe` becomes `evil.exe`.
TEST_P(DownloadFileNameTest, KeepsOnlyASafeLastComponent) {
  const DownloadNameCase& c = GetParam();
  EXPECT_EQ(download_file_name(c.sealed), c.written_as);
  // A row without a second expectation must give the same name under both rules, so the stricter
  // one cannot change other names unnoticed.
  EXPECT_EQ(download_file_name(c.sealed, DotsOnlyNames::all_refused),
            c.written_as_when_all_dots_refused.value_or(c.written_as));
}

// Each leading dot becomes an underscore, so `..hidden.desktop` turns into `__hidden.desktop`,
// while later dots stay: `.a.` gives `_a.`. This happens after the directories are cut, as
// `autostart\.evil.desktop` shows. A control character anywhere discards the whole name instead of
// being stripped; U+0085 counts too, as the bytes C2 85. The NUL row passes the length 7 because a
// plain literal would end at the NUL, and the C1 literal is split because `b` would otherwise be
// read as a further hex digit.
INSTANTIATE_TEST_SUITE_P(
    SealedNames, DownloadFileNameTest,
    ::testing::Values(DownloadNameCase{"plain", "report.pdf", "report.pdf"},
                      DownloadNameCase{"unicode_kept", "r\xC3\xA9sum\xC3\xA9 2024.txt",
                                       "r\xC3\xA9sum\xC3\xA9 2024.txt"},
                      DownloadNameCase{"no_name", std::nullopt, "attachment.bin"},
                      DownloadNameCase{"empty", "", "attachment.bin"},
                      DownloadNameCase{"unix_directories", "../../etc/passwd", "passwd"},
                      DownloadNameCase{"absolute", "/home/x/.bashrc", "_bashrc"},
                      DownloadNameCase{"hidden_file", ".bash_profile", "_bash_profile"},
                      DownloadNameCase{"every_leading_dot", "..hidden.desktop", "__hidden.desktop"},
                      DownloadNameCase{"hidden_after_directory", "autostart\\.evil.desktop", "_evil.desktop"},
                      DownloadNameCase{"inner_dots_kept", "a..b.", "a..b."},
                      DownloadNameCase{"windows_directories", "C:\\Users\\x\\evil.exe", "evil.exe"},
                      DownloadNameCase{"windows_drive_relative", "C:evil.exe", "evil.exe"},
                      DownloadNameCase{"trailing_separator", "dir/name/", "name"},
                      DownloadNameCase{"only_separators", "///", "attachment.bin"},
                      DownloadNameCase{"parent", "..", "attachment.bin"},
                      DownloadNameCase{"parent_after_directory", "a/..", "attachment.bin"},
                      DownloadNameCase{"current", "x/.", "attachment.bin"},
                      DownloadNameCase{"three_dots", "...", "...", "attachment.bin"},
                      DownloadNameCase{"dots_after_directory", "a\\....", "....", "attachment.bin"},
                      DownloadNameCase{"dots_around_a_letter", ".a.", "_a."},
                      DownloadNameCase{"nul_inside", std::string("a\0b.txt", 7), "attachment.bin"},
                      DownloadNameCase{"line_break", "a\nb.txt", "attachment.bin"},
                      DownloadNameCase{"escape_sequence", "\x1b[31mred", "attachment.bin"},
                      DownloadNameCase{"c1_control",
                                       "a\xC2\x85"
                                       "b",
                                       "attachment.bin"},
                      DownloadNameCase{"delete_character", "a\x7F", "attachment.bin"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvella::core
