/*
 * Pins which texts count as decimal numbers and which are refused with an empty optional. Integers
 * are tried at the limits of several widths, where one step past the edge must fail and not wrap.
 * Floats take plain and exponent notation plus the names for infinity and NaN.
 */
#include "base/decimal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace korvella {
namespace {

TEST(ParseDecimalInteger, AcceptsPlainDecimalTextWithinTheType) {
  EXPECT_EQ(parse_decimal_integer<std::int32_t>("0"), 0);
  EXPECT_EQ(parse_decimal_integer<std::int32_t>("+42"), 42);
  EXPECT_EQ(parse_decimal_integer<std::int32_t>("-0"), 0);
  EXPECT_EQ(parse_decimal_integer<std::int32_t>("007"), 7);  // leading zeros are not octal
  EXPECT_EQ(parse_decimal_integer<std::int32_t>("2147483647"), 2147483647);
  EXPECT_EQ(parse_decimal_integer<std::int32_t>("-2147483648"), INT32_MIN);
  EXPECT_EQ(parse_decimal_integer<std::int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parse_decimal_integer<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(parse_decimal_integer<std::uint8_t>("255"), 255);
  EXPECT_EQ(parse_decimal_integer<std::uint32_t>("4294967295"), 4294967295u);
}

TEST(ParseDecimalInteger, RefusesEverythingElse) {
  // Among these are a digit one from outside ASCII, a trailing line feed and a number too long for
  // 64 bits, so neither foreign digits nor a partly read text may pass.
  const char* const i32_refused[] = {
      "",    "+",          "-",           " 1",  "1 ",  "1_000", "0x10", "1e3",
      "1.0", "2147483648", "-2147483649", "--1", "+-1", "١",     "1\n",  "99999999999999999999999"};
  for (const char* text : i32_refused)
    EXPECT_EQ(parse_decimal_integer<std::int32_t>(text), std::nullopt) << text;
  // No silent wrap of negative numbers into unsigned types.
  for (const char* text : {"-1", "-0", "18446744073709551616"}) {
    // A minus sign is refused for an unsigned type even on zero, although "-0" is fine for a
    // signed one. The last text is 2^64, one past the largest value.
    EXPECT_EQ(parse_decimal_integer<std::uint64_t>(text), std::nullopt) << text;
  }
  EXPECT_EQ(parse_decimal_integer<std::uint8_t>("256"), std::nullopt);
  EXPECT_EQ(parse_decimal_integer<std::uint32_t>("4294967296"), std::nullopt);
  EXPECT_EQ(parse_decimal_integer<std::int64_t>("9223372036854775808"), std::nullopt);
}

TEST(ParseDecimalFloat, DecimalNotationAndTheNamedValues) {
  // A magnitude out of range is still a value: 1e999 becomes infinity and 1e-999 becomes 0.
  const std::pair<const char*, double> accepted[] = {
      {"2.5", 2.5},          {"10", 10},    {".5", 0.5},       {"5.", 5},
      {"-0.25", -0.25},      {"1e3", 1000}, {"+1E-2", 0.01},   {"1e999", INFINITY},
      {"-1e999", -INFINITY}, {"1e-999", 0}, {"inf", INFINITY}, {"-Infinity", -INFINITY}};
  for (const auto& [text, value] : accepted) EXPECT_EQ(parse_decimal_float(text), value) << text;
  // NaN compares unequal even to itself, so it cannot stand in the table above and needs isnan.
  ASSERT_TRUE(parse_decimal_float("NaN"));
  EXPECT_TRUE(std::isnan(*parse_decimal_float("-nan")));
}

TEST(ParseDecimalFloat, RefusesOtherForms) {
  for (const char* text : {"", ".", "-", "e3", "1e", "1e+", " 1", "1 ", "0x1p3", "nan(1)", "infin", "1,5",
                           "1.2.3", "--1", "1_0"}) {
    EXPECT_EQ(parse_decimal_float(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace korvella
