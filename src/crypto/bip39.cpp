/*
 * Turns recovery entropy into a word phrase by appending checksum bits and reading the result as
 * consecutive 11-bit word indexes, most significant bit first.
 */
#include "crypto/bip39.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include "crypto/bip39_english_words.hpp"
#include "crypto/sizes.hpp"
#include "crypto/sodium_init.hpp"

namespace korvella::crypto {

namespace {

constexpr std::size_t k_word_count = 12;
constexpr std::size_t k_bits_per_word = 11;

}  // namespace

CryptoResult<SecretString> bip39_english_mnemonic(ByteView entropy) {
  if (entropy.size() != k_recovery_entropy_size) {
    return std::unexpected(CryptoError::format(
        fmt::format("mnemonic entropy must be {} bytes, got {}", k_recovery_entropy_size, entropy.size())));
  }
  ensure_sodium();
  // 128 bits of entropy and the first 4 bits of its SHA-256: 132 bits, 12 words.
  SecretArray<k_recovery_entropy_size + 1> bits;
  std::copy(entropy.begin(), entropy.end(), bits.data());
  SecretArray<crypto_hash_sha256_BYTES> digest;
  crypto_hash_sha256(digest.data(), entropy.data(), entropy.size());
  // The whole digest byte is stored, but the loop stops at bit 131, so only its top four bits
  // reach the last word.
  bits.data()[k_recovery_entropy_size] = digest.data()[0];

  SecretString phrase;
  for (std::size_t w = 0; w < k_word_count; ++w) {
    std::size_t index = 0;
    for (std::size_t b = 0; b < k_bits_per_word; ++b) {
      const std::size_t bit = w * k_bits_per_word + b;
      // Word 1 starts at bit 11: byte 1, shifted right by 4. Eleven bits give at most 2047, the
      // last slot of the word list.
      index = (index << 1) | ((bits.data()[bit / 8] >> (7 - bit % 8)) & 1);
    }
    if (w > 0) phrase.push_back(' ');
    phrase.append(k_bip39_english_words[index]);
  }
  return phrase;
}

}  // namespace korvella::crypto
