/*
 * Pins the view layer's text helpers with literal inputs and results. Shortening counts
 * characters, percent-encoding works on single bytes, and case folding follows the full Unicode
 * mapping, so most rows use characters longer than one UTF-8 byte. The tests share no state.
 */
#include "core/view/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvella::core::view {
namespace {

TEST(TruncateWithEllipsis, CutsByCharactersNotBytes) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  const Case cases[] = {
      {"abcd", 4, "abcd"},
      {"abcde", 4, "abcd\u2026"},
      {"", 0, ""},
      {"a", 0, "\u2026"},
      {"\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9\u2026"},
      {"\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u00e9"},
      {"x\U0001F600y", 2, "x\U0001F600\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_with_ellipsis(c.text, c.limit), c.expected) << c.text;
}

TEST(TruncateWithEllipsis, LongBodyKeepsLimitPlusOneCharacters) {
  const std::string body(500, 'x');
  const auto cut = truncate_with_ellipsis(body, 400);
  EXPECT_EQ(cut, std::string(400, 'x') + "\u2026");
}

TEST(PercentEncodeComponent, KeepsOnlyUnreservedBytes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"me@example.com", "me%40example.com"},
      {"a+b", "a%2Bb"},
      {"caf\u00e9", "caf%C3%A9"},
      {"../x/y?z#f", "..%2Fx%2Fy%3Fz%23f"},
      {std::string("\x01\x7f", 2), "%01%7F"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode_component(c.text), c.expected) << c.text;
}

TEST(SameTextIgnoringCase, UsesFullUnicodeLowerCase) {
  EXPECT_TRUE(same_text_ignoring_case("\u00dcBERSICHT", "\u00fcbersicht"));
  EXPECT_TRUE(same_text_ignoring_case("Stra\u00dfe", "STRA\u00dfE"));
  EXPECT_TRUE(same_text_ignoring_case("Ops", "oPS"));
  EXPECT_FALSE(same_text_ignoring_case("ops", "op"));
  EXPECT_FALSE(same_text_ignoring_case("\u00fcber", "uber"));
}

TEST(UnicodeLower, FullMappingWithFinalSigma) {
  EXPECT_EQ(unicode_lower("\u039f\u0394\u039f\u03a3"), "\u03bf\u03b4\u03bf\u03c2");
  EXPECT_EQ(unicode_lower("\u0130"), "i\u0307");
}

}  // namespace
}  // namespace korvella::core::view
