#pragma once

#include "base/crypto_error.hpp"
#include "base/secret.hpp"

namespace korvella::crypto {

// The BIP-39 English mnemonic of 16 bytes of entropy: 12 words separated by
// single spaces (the entropy, then a 4-bit SHA-256 checksum, 11 bits a word).
// Other lengths are Format errors.
[[nodiscard]] CryptoResult<SecretString> bip39_english_mnemonic(ByteView entropy);

}  // namespace korvella::crypto
