#pragma once

#include <string>
#include <string_view>

#include "crypto/crypto_error.hpp"
#include "crypto/secret.hpp"

namespace korvella::crypto {

// Standard base64 ("+", "/"), always written with "=" padding. Reading is
// strict: canonical padding, zero unused bits in the last symbol, no whitespace;
// anything else is a Base64 error naming the offset and the fault. Sealed
// blobs, wrapped keys, sealed boxes, public keys, signatures and salts travel
// this way.
std::string encode_base64(ByteView bytes);
SecretString encode_base64_secret(ByteView bytes);
[[nodiscard]] CryptoResult<Bytes> decode_base64(std::string_view text);
[[nodiscard]] CryptoResult<SecretBytes> decode_base64_secret(std::string_view text);

// URL-safe base64 ("-", "_") without padding; padding is refused on reading.
// Carries the share-link fragment key inside a web address.
std::string encode_base64_url(ByteView bytes);
SecretString encode_base64_url_secret(ByteView bytes);
[[nodiscard]] CryptoResult<Bytes> decode_base64_url(std::string_view text);
[[nodiscard]] CryptoResult<SecretBytes> decode_base64_url_secret(std::string_view text);

}  // namespace korvella::crypto
