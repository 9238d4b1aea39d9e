#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"

namespace korvella::crypto {

// Where fresh bytes come from. Production code always draws from the operating
// system's generator; a test may install another source for its own thread to
// make a sealing reproducible or to see a failed draw.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills `out` completely, or gives the generator's description of the failure.
  virtual std::expected<void, std::string> fill(std::span<std::uint8_t> out) = 0;
};

// Installs `source` for the calling thread while the guard lives; nests.
class ScopedRandomSource {
 public:
  explicit ScopedRandomSource(RandomSource& source);
  ~ScopedRandomSource();
  ScopedRandomSource(const ScopedRandomSource&) = delete;
  ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

 private:
  RandomSource* m_previous;
};

// Draws `out.size()` fresh bytes; every nonce, ephemeral secret, seed, salt and
// new key comes through here at the moment it is needed.
[[nodiscard]] std::expected<void, std::string> fill_random(std::span<std::uint8_t> out);

// Draws into `out`, reporting a failure as Format "<label>: <generator error>"
// ("rng failure", "rng unavailable").
[[nodiscard]] CryptoResult<void> draw_random(std::span<std::uint8_t> out, const char* label);

// A fresh 32-byte key (new resource keys, share-link fragment keys).
[[nodiscard]] CryptoResult<SecretBytes> random_key();

}  // namespace korvella::crypto
