#include "base/text.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korvella
