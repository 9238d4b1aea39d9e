#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>

namespace korvella::crypto {

using UuidBytes = std::array<std::uint8_t, 16>;

// UUID version 7: 48-bit Unix time in milliseconds, version 7, a 42-bit
// counter (12 bits of rand_a and the top 30 of rand_b) that starts at a random
// value each millisecond and counts up within it, then 32 random bits and the
// RFC 9562 variant. The ids one generator hands out increase strictly: when the
// clock stands still or steps back, the counter carries on; when the counter
// runs out, the time field moves ahead by one millisecond.
class UuidV7Generator {
 public:
  using RandomFill = std::function<void(std::span<std::uint8_t>)>;

  // `random` defaults to the operating system's generator.
  explicit UuidV7Generator(RandomFill random = {});
  // Resumes from a known last time and counter (lets tests reach the rollover).
  UuidV7Generator(RandomFill random, std::uint64_t last_ms, std::uint64_t counter);

  // The next id for the given wall-clock time. Safe from any thread.
  UuidBytes next(std::uint64_t unix_ms);

 private:
  std::uint64_t fresh_counter();

  RandomFill m_random;
  std::mutex m_mutex;
  std::uint64_t m_last_ms = 0;
  std::uint64_t m_counter = 0;
};

// "xxxxxxxx-xxxx-7xxx-yxxx-xxxxxxxxxxxx", lower case, 36 characters.
std::string format_uuid(const UuidBytes& uuid);

// A new id from the process-wide generator and the system clock: the ids of
// new records and the idempotency keys.
std::string new_uuid_v7();

}  // namespace korvella::crypto
