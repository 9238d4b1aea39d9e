#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvella::core::view {

// A point in time: seconds since the Unix epoch (UTC) and the fraction of a
// second, the offset of the text already applied.
struct Instant {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend auto operator<=>(const Instant&, const Instant&) = default;
};

// Reads "YYYY-MM-DD" "T"|"t"|" " "hh:mm:ss" [".fraction"] ("Z"|"z"|"+hh:mm"|"-hh:mm");
// nothing when the text is not such a timestamp (a second of 60 is a leap second).
std::optional<Instant> parse_rfc3339(std::string_view text);

}  // namespace korvella::core::view
