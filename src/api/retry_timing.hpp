#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace korvella::api {

// The clock and the wait behind the HTTP 429 schedule, replaceable so that the
// schedule can be checked without waiting for real.
struct RetryTiming {
  std::function<void(std::chrono::milliseconds)> sleep;
  // The nanoseconds part of the wall-clock time since 1970 (0 to 999,999,999);
  // none when the clock reads earlier than 1970.
  std::function<std::optional<std::uint32_t>()> subsecond_nanos;

  static RetryTiming real();
};

}  // namespace korvella::api
