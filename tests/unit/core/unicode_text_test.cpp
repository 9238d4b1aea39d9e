#include "core/unicode_text.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"

namespace korvella::core {
namespace {

struct Utf8Case {
  const char* name;
  std::string_view bytes;
  bool valid;
  std::string_view lossy;
};

class Utf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, ValidityAndLossyForm) {
  const auto& c = GetParam();
  EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  EXPECT_EQ(to_utf8_lossy(c.bytes), c.lossy);
}

using namespace std::string_view_literals;
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Test,
    testing::Values(Utf8Case{"empty", ""sv, true, ""sv}, Utf8Case{"ascii", "plain"sv, true, "plain"sv},
                    Utf8Case{"four_byte", "a\xF0\x9F\x98\x80z"sv, true, "a\xF0\x9F\x98\x80z"sv},
                    // A cut four-byte sequence is one maximal subpart: one replacement.
                    Utf8Case{"truncated", "a\xF0\x9F\x98z"sv, false, "a\xEF\xBF\xBDz"sv},
                    // An overlong lead is never part of a subpart: one replacement per byte.
                    Utf8Case{"overlong", "\xC0\xAF"sv, false, "\xEF\xBF\xBD\xEF\xBF\xBD"sv},
                    Utf8Case{"surrogate", "\xED\xA0\x80"sv, false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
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

TEST(UppercaseCharsTest, FullMappingOneCharacterMayBecomeSeveral) {
  EXPECT_EQ(uppercase_chars("ops-42 z"), "OPS-42 Z");
  EXPECT_EQ(uppercase_chars("stra\xC3\x9F" "e"), "STRASSE");          // ß -> SS
  EXPECT_EQ(uppercase_chars("\xEF\xAC\x81x"), "FIX");                 // the ligature ﬁ -> FI
  EXPECT_EQ(uppercase_chars("\xC3\xA4\xCF\x83"), "\xC3\x84\xCE\xA3");  // äσ -> ÄΣ
  EXPECT_EQ(uppercase_chars("a\xFF" "b"), "A\xFF" "B");
}

TEST(AsciiLowercaseTest, FoldsOnlyAscii) {
  EXPECT_EQ(ascii_lowercase("ThisOccurrence"), "thisoccurrence");
  EXPECT_EQ(ascii_lowercase("\xC3\x84Y"), "\xC3\x84y");
}

}  // namespace
}  // namespace korvella::core
