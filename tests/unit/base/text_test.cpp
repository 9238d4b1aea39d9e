#include "base/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvella {
namespace {

TEST(Utf8, ValidityOfSequences) {
  // The edges of every lead byte's range of second bytes.
  for (const char* valid :
       {"", "ascii", "caf\xc3\xa9", "\xc2\x80", "\xdf\xbf", "\xe0\xa0\x80", "\xed\x9f\xbf", "\xee\x80\x80",
        "\xf0\x90\x80\x80", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf"}) {
    EXPECT_TRUE(is_valid_utf8(valid)) << valid;
  }
  const char* invalid[] = {
      "\xff",              // never a UTF-8 byte
      "a\x80",             // continuation byte alone
      "\xc0\xaf",          // overlong
      "\xc1\xbf",          // overlong
      "\xe0\x80\xaf",      // overlong three-byte form
      "\xed\xa0\x80",      // surrogate half
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xf5\x80\x80\x80",  // lead byte out of range
      "\xe2\x82",          // cut short
      "ok\xc3",            // cut short at the end
      "\xc3\x28",          // bad continuation
  };
  for (const char* text : invalid) EXPECT_FALSE(is_valid_utf8(text)) << text;
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\r\n a b \xc2\xa0\xe3\x80\x80"), "a b");
  EXPECT_EQ(trim_white_space("\xe2\x80\x8b"
                             "a"),
            "\xe2\x80\x8b"
            "a");  // zero-width space is not White_Space
  EXPECT_EQ(trim_white_space("  \xff  "), "\xff");
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \xe2\x80\x83\n"));
  EXPECT_FALSE(is_blank(" x "));
}

struct Utf8Case {
  const char* name;
  std::string_view bytes;
  bool valid;
  std::string_view lossy;
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, ValidityAndLossyForm) {
  const auto& c = GetParam();
  EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  EXPECT_EQ(utf8_lossy(c.bytes), c.lossy);
}

using namespace std::string_view_literals;
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Test,
    ::testing::Values(Utf8Case{"empty", ""sv, true, ""sv}, Utf8Case{"ascii", "plain"sv, true, "plain"sv},
                      Utf8Case{"four_byte", "a\xF0\x9F\x98\x80z"sv, true, "a\xF0\x9F\x98\x80z"sv},
                      // A cut four-byte sequence is one maximal subpart: one replacement.
                      Utf8Case{"truncated", "a\xF0\x9F\x98z"sv, false, "a\xEF\xBF\xBDz"sv},
                      // An overlong lead is never part of a subpart: one replacement per byte.
                      Utf8Case{"overlong", "\xC0\xAF"sv, false, "\xEF\xBF\xBD\xEF\xBF\xBD"sv},
                      Utf8Case{"surrogate", "\xED\xA0\x80"sv, false,
                               "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
                      Utf8Case{"beyond_max", "\xF4\x90\x80\x80"sv, false,
                               "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
                      Utf8Case{"lone_continuation", "x\x80"sv, false, "x\xEF\xBF\xBD"sv},
                      Utf8Case{"nul_is_text", "a\0b"sv, true, "a\0b"sv}),
    [](const auto& info) { return info.param.name; });

TEST(LowercaseCharsTest, FullMappingWithoutContext) {
  EXPECT_EQ(lowercase_chars("Hello WORLD 42"), "hello world 42");
  EXPECT_EQ(lowercase_chars("\xC3\x84PFEL \xC3\x9C"
                            "BER"),
            "\xC3\xA4pfel \xC3\xBC"
            "ber");  // ÄPFEL ÜBER
  // Capital I with dot above becomes two characters: i and a combining dot.
  EXPECT_EQ(lowercase_chars("\xC4\xB0"), "i\xCC\x87");
  // A final capital sigma is mapped like any other: medial small sigma.
  EXPECT_EQ(lowercase_chars("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x83");  // ΟΣ -> οσ
  EXPECT_EQ(lowercase_chars("bad\xFF"
                            "ByTE"),
            "bad\xFF"
            "byte");
}

TEST(UnicodeUpperTest, FullMappingOneCharacterMayBecomeSeveral) {
  EXPECT_EQ(unicode_upper("ops-42 z"), "OPS-42 Z");
  EXPECT_EQ(unicode_upper("stra\xC3\x9F"
                          "e"),
            "STRASSE");                                              // ß -> SS
  EXPECT_EQ(unicode_upper("\xEF\xAC\x81x"), "FIX");                 // the ligature ﬁ -> FI
  EXPECT_EQ(unicode_upper("\xC3\xA4\xCF\x83"), "\xC3\x84\xCE\xA3");  // äσ -> ÄΣ
}

TEST(AsciiLowercaseTest, FoldsOnlyAscii) {
  EXPECT_EQ(ascii_lowercase("ThisOccurrence"), "thisoccurrence");
  EXPECT_EQ(ascii_lowercase("\xC3\x84Y"), "\xC3\x84y");
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequenceOnce) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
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
  EXPECT_EQ(truncate_with_ellipsis(many, 400), kept + e);
  EXPECT_EQ(truncate_with_ellipsis("", 0), "");
  EXPECT_EQ(truncate_with_ellipsis("ab", 0), e);
}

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

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(UnicodeCase, WholeTextsMapAlikeWhateverTheirLengthOrBytes) {
  struct Case {
    std::string text, lower, upper;
  };
  const Case cases[] = {
      // All ASCII, and the same letters with one character beyond it.
      {"Mixed ASCII 42!", "mixed ascii 42!", "MIXED ASCII 42!"},
      {"Mixed ASCII 42!\u00c9", "mixed ascii 42!\u00e9", "MIXED ASCII 42!\u00c9"},
      // Texts that grow well past their own length: "\u0130" lowers to three
      // bytes from two, "\u0390" uppers to six.
      {repeated("\u0130", 40), repeated("i\u0307", 40), repeated("\u0130", 40)},
      {repeated("\u0390", 40), repeated("\u0390", 40), repeated("\u0399\u0308\u0301", 40)},
      // Ill-formed bytes come back as one U+FFFD each, as utf8_lossy shows them.
      {"A\xff\u00c4\xe2\x82", "a\ufffd\u00e4\ufffd", "A\ufffd\u00c4\ufffd"},
      {std::string("N\0\u00d6", 4), std::string("n\0\u00f6", 4), std::string("N\0\u00d6", 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unicode_lower(c.text), c.lower) << c.text;
    EXPECT_EQ(unicode_upper(c.text), c.upper) << c.text;
  }
}

}  // namespace
}  // namespace korvella
