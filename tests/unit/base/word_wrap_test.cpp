#include "base/word_wrap.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvella {
namespace {

struct WrapCase {
  const char* name;
  const char* start;  // what the line already holds
  const char* text;
  WrapColumns wrap;
  const char* expected;
};

class AppendWrapped : public ::testing::TestWithParam<WrapCase> {};

TEST_P(AppendWrapped, BreaksBetweenWordsOnly) {
  const WrapCase& c = GetParam();
  std::string out = c.start;
  const std::size_t end = append_wrapped(out, c.text, display_columns(c.start), c.wrap);
  EXPECT_EQ(out, c.expected);
  const std::size_t last_line = out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1;
  EXPECT_EQ(end, display_columns(std::string_view(out).substr(last_line)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppendWrapped,
    ::testing::Values(
        WrapCase{
            "no_width_keeps_the_text", "  -x  ", "one two three four", {0, 6}, "  -x  one two three four"},
        WrapCase{"fits_exactly", "", "one two", {7, 0}, "one two"},
        WrapCase{"breaks_before_the_word_that_passes",
                 "  -x  ",
                 "one two three",
                 {14, 6},
                 "  -x  one two\n      three"},
        WrapCase{"run_of_spaces_at_the_break_is_dropped", "", "aaa   bbb", {5, 2}, "aaa\n  bbb"},
        WrapCase{"inner_runs_kept_where_no_break", "", "a:   b", {10, 0}, "a:   b"},
        WrapCase{"long_word_stands_alone_unbroken",
                 "ab ",
                 "x verylongword y",
                 {8, 3},
                 "ab x\n   verylongword\n   y"},
        WrapCase{"first_word_never_moves_off_a_full_line", "0123456789", "word", {8, 2}, "0123456789word"},
        WrapCase{"leading_spaces_are_indentation", "", "    one two", {8, 4}, "    one\n    two"},
        WrapCase{"trailing_spaces_kept", "", "one ", {10, 0}, "one "},
        // An em dash is three bytes and one column.
        WrapCase{"columns_counted_by_code_point", "", "ab \xe2\x80\x94 cd", {6, 0}, "ab \xe2\x80\x94\ncd"}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

struct LeastIndentCase {
  const char* name;
  const char* text;
  WrapColumns wrap;
  std::size_t least_indent;
  const char* expected;
};

class AppendWrappedLeastIndent : public ::testing::TestWithParam<LeastIndentCase> {};

// Past a deep indent a word that fits the width moves left, to the least indent or only as
// far as the width needs; the words after it go back to the indent, and a word too long for
// any line keeps it.
TEST_P(AppendWrappedLeastIndent, MovesALongWordLeftOnlyWhereThatMakesItFit) {
  const LeastIndentCase& c = GetParam();
  std::string out;
  const std::size_t end = append_wrapped(out, c.text, 0, c.wrap, c.least_indent);
  EXPECT_EQ(out, c.expected);
  EXPECT_EQ(end, display_columns(std::string_view(out).substr(out.rfind('\n') + 1)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppendWrappedLeastIndent,
    ::testing::Values(
        LeastIndentCase{"to_the_least_indent", "aaaaa bbbbbb cc", {10, 6}, 2, "aaaaa\n  bbbbbb\n      cc"},
        LeastIndentCase{"only_as_far_as_it_needs", "aa bbbbbb", {8, 5}, 4, "aa\n  bbbbbb"},
        LeastIndentCase{"fitting_words_keep_the_indent", "aa bb cc", {5, 3}, 0, "aa bb\n   cc"},
        LeastIndentCase{"too_long_for_any_line", "aa bbbbbbbbb", {8, 3}, 0, "aa\n   bbbbbbbbb"}),
    [](const ::testing::TestParamInfo<LeastIndentCase>& info) { return std::string(info.param.name); });

TEST(AppendUnit, MovesAWholeUnitToTheNextLine) {
  std::string out = "Usage: k";
  const WrapColumns wrap{.width = 22, .indent = 9};
  std::size_t column = append_unit(out, "[OPTIONS]", display_columns(out), wrap);
  column = append_unit(out, "--project <P>", column, wrap);
  column = append_unit(out, "<ID>", column, wrap);
  EXPECT_EQ(out, "Usage: k [OPTIONS]\n         --project <P>\n         <ID>");
  EXPECT_EQ(column, 13u);

  // A unit never breaks off the indent it starts, and without a width it only joins.
  std::string narrow = "         ";
  append_unit(narrow, "--much-too-long <VALUE>", 9, wrap);
  EXPECT_EQ(narrow, "          --much-too-long <VALUE>");
  std::string plain = "Usage: k";
  append_unit(plain, "[OPTIONS]", 8, {});
  EXPECT_EQ(plain, "Usage: k [OPTIONS]");
}

}  // namespace
}  // namespace korvella
