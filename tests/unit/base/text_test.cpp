#include "base/text.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

TEST(Utf8, ValidityOfSequences) {
  for (const char* valid :
       {"", "ascii", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf"}) {
    EXPECT_TRUE(is_valid_utf8(valid)) << valid;
  }
  for (const char* invalid : {"\xff", "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                              "a\x80", "\xe2\x82"}) {
    EXPECT_FALSE(is_valid_utf8(invalid)) << invalid;
  }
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
