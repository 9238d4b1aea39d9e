/*
 * Generates version 7 UUIDs that keep increasing within one generator, even when many fall in the
 * same millisecond or the clock steps back. The last time and a 42-bit counter are shared state,
 * advanced together under a mutex; the id is then packed outside the lock, with 32 random bits at
 * its end.
 */
#include "crypto/uuid_v7.hpp"

#include <sodium.h>

#include <chrono>

#include "crypto/sodium_init.hpp"

namespace korvella::crypto {

namespace {

constexpr std::uint64_t k_counter_bits = 42;
constexpr std::uint64_t k_counter_limit = std::uint64_t{1} << k_counter_bits;
// A fresh counter leaves its top bit clear, so at least 2^41 ids fit in one
// millisecond before the time field has to move ahead.
constexpr std::uint64_t k_fresh_counter_mask = (std::uint64_t{1} << (k_counter_bits - 1)) - 1;

// Calls libsodium directly, so a ScopedRandomSource has no effect on ids.
void os_random(std::span<std::uint8_t> out) {
  ensure_sodium();
  randombytes_buf(out.data(), out.size());
}

std::uint64_t load_be(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (const std::uint8_t b : bytes) value = (value << 8) | b;
  return value;
}

}  // namespace

UuidV7Generator::UuidV7Generator(RandomFill random)
    : m_random(random ? std::move(random) : RandomFill(os_random)) {}

UuidV7Generator::UuidV7Generator(RandomFill random, std::uint64_t last_ms, std::uint64_t counter)
    : UuidV7Generator(std::move(random)) {
  m_last_ms = last_ms;
  m_counter = counter;
}

std::uint64_t UuidV7Generator::fresh_counter() {
  std::array<std::uint8_t, 8> raw{};
  m_random(raw);
  return load_be(raw) & k_fresh_counter_mask;
}

UuidBytes UuidV7Generator::next(std::uint64_t unix_ms) {
  std::array<std::uint8_t, 4> tail{};
  // Drawn before the lock is taken, so a RandomFill supplied to a shared generator must tolerate
  // concurrent calls.
  m_random(tail);
  std::uint64_t ms = 0;
  std::uint64_t counter = 0;
  {
    std::lock_guard lock(m_mutex);
    // An equal or earlier clock reading keeps the stored time and only bumps the counter. With
    // time 1000 and counter 2^42 - 1, next(1000) reaches the limit and moves on to time 1001 with
    // a fresh counter.
    if (unix_ms > m_last_ms) {
      m_last_ms = unix_ms;
      m_counter = fresh_counter();
    } else if (++m_counter == k_counter_limit) {
      ++m_last_ms;
      m_counter = fresh_counter();
    }
    ms = m_last_ms;
    counter = m_counter;
  }
  UuidBytes id{};
  // Big-endian order makes the bytes, and the formatted text, sort by time first.
  for (int i = 0; i < 6; ++i) id[i] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
  const std::uint64_t rand_a = counter >> 30;              // 12 bits
  const std::uint64_t rand_b_high = counter & 0x3FFFFFFF;  // 30 bits
  // The high nibble is version 7 and the top two bits of byte 8 are the variant. A counter of 2^30
  // gives bytes 6 to 8 as 70 01 80.
  id[6] = static_cast<std::uint8_t>(0x70 | (rand_a >> 8));
  id[7] = static_cast<std::uint8_t>(rand_a);
  id[8] = static_cast<std::uint8_t>(0x80 | (rand_b_high >> 24));
  id[9] = static_cast<std::uint8_t>(rand_b_high >> 16);
  id[10] = static_cast<std::uint8_t>(rand_b_high >> 8);
  id[11] = static_cast<std::uint8_t>(rand_b_high);
  for (int i = 0; i < 4; ++i) id[12 + i] = tail[i];
  return id;
}

std::string format_uuid(const UuidBytes& uuid) {
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(k_hex[uuid[i] >> 4]);
    text.push_back(k_hex[uuid[i] & 15]);
  }
  return text;
}

std::string new_uuid_v7() {
  // One generator serves the whole process, which is what keeps ids from different threads in
  // order.
  static UuidV7Generator generator;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return format_uuid(generator.next(ms > 0 ? static_cast<std::uint64_t>(ms) : 0));
}

}  // namespace korvella::crypto
