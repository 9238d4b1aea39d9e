/*
 * Checks the two steps that make an answer body fit for an error message: utf8_lossy replaces
 * invalid bytes, and truncate_with_ellipsis cuts by characters.
 */
#include "api/error_text.hpp"

#include <gtest/gtest.h>

namespace korvella::api {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequenceOnce) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  // The b stands in its own literal because a hex escape would take it in as another digit. A
  // sequence that is merely cut short gives one replacement, but where no valid prefix exists each
  // byte gives its own.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC3", r},      // truncated two-byte sequence
      {"\xE2\x82", r},  // truncated three-byte sequence: one replacement
      {"\xE2\x82"
       "x",
       r + "x"},
      {"\xC0\xAF", r + r},                       // overlong: no valid prefix at all
      {"\xED\xA0\x80", r + r + r},               // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},       // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // a valid four-byte character
      {"\x80\x80", r + r},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

TEST(TruncateWithEllipsis, CutsAfterNCharactersNeverInsideOne) {
  const std::string e = "\xE2\x80\xA6";
  EXPECT_EQ(truncate_with_ellipsis(std::string(400, 'a'), 400), std::string(400, 'a'));
  EXPECT_EQ(truncate_with_ellipsis(std::string(401, 'a'), 400), std::string(400, 'a') + e);
  EXPECT_EQ(truncate_with_ellipsis(std::string(1000, 'a'), 400), std::string(400, 'a') + e);
  const std::string euro = "\xE2\x82\xAC";
  std::string many;
  for (int i = 0; i < 401; ++i) many += euro;
  std::string kept;
  for (int i = 0; i < 400; ++i) kept += euro;
  // 401 signs of three bytes each are cut to 400, so the limit counts characters, not bytes.
  EXPECT_EQ(truncate_with_ellipsis(many, 400), kept + e);
  // With limit 0, empty text has nothing to cut and stays empty, while "ab" leaves just the
  // ellipsis.
  EXPECT_EQ(truncate_with_ellipsis("", 0), "");
  EXPECT_EQ(truncate_with_ellipsis("ab", 0), e);
}

}  // namespace
}  // namespace korvella::api
