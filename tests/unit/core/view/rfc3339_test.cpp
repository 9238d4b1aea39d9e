/*
 * Checks that parse_rfc3339 turns text into seconds and nanoseconds since the Unix epoch, refuses
 * malformed text, and gives results that compare by moment.
 */
#include "core/view/rfc3339.hpp"

#include <gtest/gtest.h>

namespace korvella::core::view {
namespace {

TEST(ParseRfc3339, ReadsInstantsWithOffsets) {
  struct Case {
    const char* text;
    std::int64_t seconds;
    std::uint32_t nanoseconds;
  };
  // The offset is subtracted, so midnight at +01:00 gives -3600. Digits after the ninth decimal
  // are dropped. A leap second is held as second 59 plus 1'000'000'000 nanoseconds, hence
  // 1483228799.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0},
      {"1970-01-01t00:00:01z", 1, 0},
      {"1970-01-01 00:00:00+01:00", -3600, 0},
      {"2024-05-01T10:00:00+02:00", 1714550400, 0},
      {"2024-05-01T08:00:00.5Z", 1714550400, 500'000'000},
      {"2024-05-01T08:00:00.123456789123Z", 1714550400, 123'456'789},
      {"2000-02-29T00:00:00-00:30", 951784200, 0},
      {"1969-12-31T23:59:59Z", -1, 0},
      {"2016-12-31T23:59:60Z", 1483228799, 1'000'000'000},
  };
  for (const auto& c : cases) {
    const auto instant = parse_rfc3339(c.text);
    ASSERT_TRUE(instant) << c.text;
    EXPECT_EQ(instant->seconds, c.seconds) << c.text;
    EXPECT_EQ(instant->nanoseconds, c.nanoseconds) << c.text;
  }
}

TEST(ParseRfc3339, RefusesWhatIsNotATimestamp) {
  // Near misses matter here: 2023 has no 29 February, hour 24 is refused, and an offset needs its
  // colon.
  for (const char* text :
       {"", "2024-05-01", "2024-05-01T10:00:00", "2024-05-01T10:00Z", "2024-13-01T00:00:00Z",
        "2023-02-29T00:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T10:00:00.Z", "2024-05-01T10:00:00+0200",
        "2024-05-01T10:00:00Z ", "2024-05-01X10:00:00Z", "tomorrow", "2024-5-01T10:00:00Z",
        "2024-05-01T10:00:00+24:00"}) {
    EXPECT_FALSE(parse_rfc3339(text)) << text;
  }
}

TEST(ParseRfc3339, OrdersByInstantNotText) {
  // 10:00+02:00 is 08:00Z, so it comes before 09:00Z although its text sorts later.
  const auto east = parse_rfc3339("2024-05-01T10:00:00+02:00");
  const auto utc = parse_rfc3339("2024-05-01T09:00:00Z");
  ASSERT_TRUE(east && utc);
  EXPECT_LT(*east, *utc);
  EXPECT_LT(*parse_rfc3339("2016-12-31T23:59:59.9Z"), *parse_rfc3339("2016-12-31T23:59:60Z"));
  EXPECT_LT(*parse_rfc3339("2016-12-31T23:59:60Z"), *parse_rfc3339("2017-01-01T00:00:00Z"));
}

}  // namespace
}  // namespace korvella::core::view
