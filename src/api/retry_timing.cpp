/*
 * Connects the retry schedule to the real thread sleep and the system's wall clock.
 */
#include "api/retry_timing.hpp"

#include <thread>

namespace korvella::api {

RetryTiming RetryTiming::real() {
  return RetryTiming{
      [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); },
      []() -> std::optional<std::uint32_t> {
        auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        // Before 1970 the remainder below could be negative and would wrap in the unsigned cast.
        if (since_epoch.count() < 0) return std::nullopt;
        auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
        // 5.25 seconds after 1970 gives 250,000,000.
        return static_cast<std::uint32_t>(nanos % 1'000'000'000);
      },
  };
}

}  // namespace korvella::api
