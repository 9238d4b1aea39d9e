#include "platform/uuid_v7.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace korvella::platform {

namespace {

constexpr std::uint16_t k_counter_max = 0x0FFF;

struct Stamp {
  std::uint64_t millis;
  std::uint16_t counter;
};

// The next (time, counter) pair, always above the previous one.
Stamp next_stamp() {
  static std::mutex mutex;
  static Stamp last{0, 0};
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  auto millis = static_cast<std::uint64_t>(std::max<std::int64_t>(now.count(), 0)) & 0xFFFF'FFFF'FFFFull;

  std::lock_guard lock(mutex);
  if (millis > last.millis) {
    // A random start with its top bit clear leaves room to count within the millisecond.
    last = {millis, static_cast<std::uint16_t>(randombytes_uniform(0x0800))};
  } else if (last.counter < k_counter_max) {
    ++last.counter;
  } else {
    last = {last.millis + 1, 0};
  }
  return last;
}

}  // namespace

std::string new_uuid_v7() {
  if (sodium_init() < 0) std::abort();  // no random source: nothing safe to do
  Stamp stamp = next_stamp();
  std::array<std::uint8_t, 16> b{};
  for (int i = 0; i < 6; ++i) b[i] = static_cast<std::uint8_t>(stamp.millis >> (40 - 8 * i));
  b[6] = static_cast<std::uint8_t>(0x70 | (stamp.counter >> 8));
  b[7] = static_cast<std::uint8_t>(stamp.counter & 0xFF);
  randombytes_buf(b.data() + 8, 8);
  b[8] = static_cast<std::uint8_t>(0x80 | (b[8] & 0x3F));  // RFC 9562 variant
  return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                     b[15]);
}

}  // namespace korvella::platform
