/*
 * Checks the exact text JsonObjectWriter produces from chained calls that end in finish(), which
 * yields either the bytes or an error string. A small helper folds both outcomes into one string,
 * so a table row can expect output or a refusal in the same way. The tests cover escaping, UTF-8
 * refusal, member order and which of two faults is reported.
 */
#include "crypto/json_object_writer.hpp"

#include <gtest/gtest.h>

namespace korvella::crypto {
namespace {

// The error goes inside angle brackets. A written object starts with a brace, so a refusal can't
// be mistaken for output.
std::string write_one(std::string_view value) {
  auto written = JsonObjectWriter().string("k", value).finish();
  return written ? std::string(written->begin(), written->end()) : "<" + written.error() + ">";
}

TEST(JsonObjectWriter, EscapesOnlyWhatJsonRequires) {
  // The values are std::string because one row starts with a NUL byte and needs its length given
  // as 3. The last row holds DEL, a two-byte character, U+2028 and a four-byte character, and all
  // of them must pass through unescaped.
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

TEST(JsonObjectWriter, RefusesTextThatIsNotUtf8) {
  const char* refused[] = {
      "\x80",              // continuation byte alone
      "\xC0\x80",          // overlong NUL
      "\xC1\xBF",          // overlong
      "\xE0\x80\x80",      // overlong three-byte form
      "\xED\xA0\x80",      // surrogate half
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  // lead byte out of range
      "\xE2\x82",          // cut short
      "ok\xC3",            // cut short at the end
      "\xC3\x28",          // bad continuation
  };
  for (const char* text : refused)
    EXPECT_EQ(write_one(text), "<the value of `k` is not valid UTF-8>") << text;
  // These sit at the edges of the valid ranges: U+0080, U+07FF, U+0800, U+D7FF and U+E000 on
  // either side of the surrogates, then U+10000 and U+10FFFF.
  const char* accepted[] = {"\xC2\x80",     "\xDF\xBF",         "\xE0\xA0\x80",    "\xED\x9F\xBF",
                            "\xEE\x80\x80", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
  for (const char* text : accepted)
    EXPECT_EQ(write_one(text), std::string("{\"k\":\"") + text + "\"}") << text;
}

TEST(JsonObjectWriter, KeysInTheOrderAddedAndTheFirstFaultWins) {
  JsonObjectWriter w;
  // The number is 2^64 - 1, which a double cannot hold, so a detour through floating point would
  // change its digits. An absent optional leaves no member at all, whereas null() writes one.
  w.number("z", 18446744073709551615u)
      .null("a")
      .string_or_null("m", SecretString("x"))
      .string_if_present("gone", {});
  const auto written = w.finish();
  ASSERT_TRUE(written);
  EXPECT_EQ(std::string(written->begin(), written->end()), R"({"z":18446744073709551615,"a":null,"m":"x"})");
  // Both values are invalid, and the later fault must not replace the error already held for `a`.
  EXPECT_EQ(JsonObjectWriter().string("a", "\xFF").string("b", "\xFE").finish().error(),
            "the value of `a` is not valid UTF-8");
  const auto empty = JsonObjectWriter().finish();
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::string(empty->begin(), empty->end()), "{}");
}

}  // namespace
}  // namespace korvella::crypto
