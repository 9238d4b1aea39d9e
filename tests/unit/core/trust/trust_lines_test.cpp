/*
 * Checks the line format of trust files in memory. write_trust_lines turns a heading into "#"
 * lines and joins the fields of each entry with single spaces; read_trust_lines takes the entries
 * apart again and refuses stray white space or bytes, naming file and line. is_trust_id decides
 * which strings can serve as ids.
 */
#include "core/trust/trust_lines.hpp"

#include <gtest/gtest.h>

namespace korvella::core::trust {
namespace {

// Leaves out the line numbers and copies the fields into strings, so one comparison covers the
// whole result.
std::vector<std::vector<std::string>> fields_of(const std::vector<TrustLine>& lines) {
  std::vector<std::vector<std::string>> out;
  for (const auto& line : lines) out.emplace_back(line.fields.begin(), line.fields.end());
  return out;
}

TEST(TrustLines, EntriesComeBackWithoutCommentsAndEmptyLinesWithTheirLineNumbers) {
  const std::vector<std::vector<std::string>> entries = {{"r1", "3", "ab:cd"}, {"r2", "0", "ef"}};
  const std::string text = write_trust_lines("first line\nsecond line", entries);
  EXPECT_EQ(text, "# first line\n# second line\nr1 3 ab:cd\nr2 0 ef\n");

  // The tab inside the comment is accepted, while a tab in an entry stops the read.
  const std::string edited = text + "\n#  a note\tof the user's\nr3 1 x";  // no line break at the end
  const auto read = read_trust_lines("/cfg/state", edited);
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(fields_of(*read), (std::vector<std::vector<std::string>>{
                                  {"r1", "3", "ab:cd"}, {"r2", "0", "ef"}, {"r3", "1", "x"}}));
  EXPECT_EQ((*read)[2].number, 7u);
}

TEST(TrustLines, ALineWithOtherWhiteSpaceOrBytesStopsTheReadNamingFileAndLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"r1 3 x\n r2 1 y\n", "line 2 does not read (it holds a space at an end)"},
      {"r1 3 x \n", "line 1 does not read (it holds a space at an end)"},
      {"r1  3 x\n", "line 1 does not read (it holds two spaces in a row)"},
      {"r1\t3 x\n", "line 1 does not read (it holds a control character)"},
      {"r1 3 x\r\n", "line 1 does not read (it holds a carriage return)"},
      {"# ok\nr1 3 \xff\n", "line 2 does not read (it holds bytes that are not UTF-8)"},
  };
  for (const auto& [text, why] : cases) {
    const auto read = read_trust_lines("/cfg/state", text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().kind(), CliError::Kind::Config);
    EXPECT_EQ(read.error().message().rfind("/cfg/state " + why, 0), 0u) << read.error().message();
  }
}

TEST(TrustLines, OnlyIdCharactersMakeAnId) {
  for (const std::string_view id : {"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", "u_1", "A"})
    EXPECT_TRUE(is_trust_id(id)) << id;
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length of "a\0b"; a plain literal would end at the zero byte and
  // pass as "a".
  for (const std::string_view id : {""sv, "a b"sv, "a\nb"sv, "a:b"sv, "../x"sv, "a\0b"sv})
    EXPECT_FALSE(is_trust_id(id)) << id;
  // Allowed characters are not enough: 129 of them are too long.
  EXPECT_FALSE(is_trust_id(std::string(129, 'a')));
}

}  // namespace
}  // namespace korvella::core::trust
