/*
 * Checks the bytes ObjectWriter produces and the error it gives for text that is not UTF-8. Calls
 * are chained and a fault surfaces at finish.
 */
#include "json/object_writer.hpp"

#include <gtest/gtest.h>

namespace korvella::json {
namespace {

// Puts an error in angle brackets, so success and failure can both be compared as one string.
std::string write_one(std::string_view value) {
  auto written = ObjectWriter().string("k", value).finish();
  return written ? std::string(written->begin(), written->end()) : "<" + written.error() + ">";
}

TEST(ObjectWriter, EscapesOnlyWhatJsonRequires) {
  // The slash, 0x7F and characters beyond ASCII pass through unescaped.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"({"k":"plain"})"},
      {"q\"b\\s/", R"({"k":"q\"b\\s/"})"},
      {"\b\f\n\r\t", R"({"k":"\b\f\n\r\t"})"},
      {std::string("\x00\x01\x1f", 3), R"({"k":"\u0000\u0001\u001f"})"},
      {"\x7f \xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80",
       "{\"k\":\"\x7f \xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80\"}"},
  };
  for (const auto& [value, json] : cases) EXPECT_EQ(write_one(value), json);
}

TEST(ObjectWriter, RefusesTextThatIsNotUtf8) {
  // First an encoded surrogate, then a two-byte sequence cut short by the end.
  EXPECT_EQ(write_one("\xED\xA0\x80"), "<the value of `k` is not valid UTF-8>");
  EXPECT_EQ(write_one("ok\xC3"), "<the value of `k` is not valid UTF-8>");
}

TEST(ObjectWriter, KeysInTheOrderAddedAndTheFirstFaultWins) {
  // The number is the largest 64-bit unsigned value. An absent optional string leaves no key,
  // while null is written.
  ObjectWriter w;
  w.number("z", 18446744073709551615u)
      .null("a")
      .string_or_null("m", SecretString("x"))
      .string_if_present("gone", {});
  const auto written = w.finish();
  ASSERT_TRUE(written);
  EXPECT_EQ(std::string(written->begin(), written->end()), R"({"z":18446744073709551615,"a":null,"m":"x"})");
  // Both values are bad; the error names a, so a later fault must not replace the first.
  EXPECT_EQ(ObjectWriter().string("a", "\xFF").string("b", "\xFE").finish().error(),
            "the value of `a` is not valid UTF-8");
  const auto empty = ObjectWriter().finish();
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::string(empty->begin(), empty->end()), "{}");
}

}  // namespace
}  // namespace korvella::json
