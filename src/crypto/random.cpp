#include "crypto/random.hpp"

#include <sodium.h>

#include "crypto/sizes.hpp"
#include "crypto/sodium_init.hpp"

namespace korvella::crypto {

namespace {

thread_local RandomSource* t_override = nullptr;

}  // namespace

ScopedRandomSource::ScopedRandomSource(RandomSource& source) : m_previous(t_override) {
  t_override = &source;
}

ScopedRandomSource::~ScopedRandomSource() { t_override = m_previous; }

std::expected<void, std::string> fill_random(std::span<std::uint8_t> out) {
  if (t_override != nullptr) return t_override->fill(out);
  ensure_sodium();
  // libsodium reads the kernel generator (getrandom) and aborts the process
  // rather than hand out predictable bytes, so this draw cannot fail softly.
  randombytes_buf(out.data(), out.size());
  return {};
}

CryptoResult<void> draw_random(std::span<std::uint8_t> out, const char* label) {
  auto drawn = fill_random(out);
  if (drawn) return {};
  wipe(out.data(), out.size());
  return std::unexpected(CryptoError::format(std::string(label) + ": " + drawn.error()));
}

CryptoResult<SecretBytes> random_key() {
  SecretBytes key(k_key_size);
  auto drawn = draw_random(key, k_rng_failure);
  if (!drawn) return std::unexpected(drawn.error());
  return key;
}

}  // namespace korvella::crypto
