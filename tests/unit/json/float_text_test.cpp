/*
 * Pins the text written for doubles in two dialects, which change to exponent form at different
 * sizes and spell large exponents differently: 1e300 for records, 1.5e+300 for arguments. Whole
 * numbers in plain form keep a ".0".
 */
#include "json/float_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace korvella::json {
namespace {

TEST(FloatText, RecordsWriteTheShortestRoundTripForm) {
  struct Case {
    double value;
    const char* text;
  };
  // Plain form holds at 0.00001 and 1e15; 0.000001 and 1e16 already take an exponent. Negative
  // zero keeps its sign.
  const Case cases[] = {
      {1.5, "1.5"},
      {1e300, "1e300"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {123456.789, "123456.789"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.2345e-7, "1.2345e-7"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value, Dialect::records), c.text) << c.value;
}

TEST(FloatText, ArgumentsUseASignedExponentOutsideTheirRange) {
  struct Case {
    double value;
    const char* text;
  };
  // The plain range is wider here: 1e20 and 0.000001 are written out, 1e21 and 1e-7 are not.
  const Case cases[] = {
      {2.0, "2.0"},     {1e21, "1e+21"},    {1e20, "100000000000000000000.0"},
      {1e-7, "1e-7"},   {1e-6, "0.000001"}, {1.5e300, "1.5e+300"},
      {-3.25, "-3.25"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value, Dialect::arguments), c.text) << c.value;
}

}  // namespace
}  // namespace korvella::json
