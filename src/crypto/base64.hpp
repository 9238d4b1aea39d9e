#pragma once

#include <string>
#include <string_view>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"

namespace korvella::crypto {

// Standard base64 ("+", "/"), always written with "=" padding. Reading is
// strict: canonical padding, zero unused bits in the last symbol, no whitespace;
// anything else is a Base64 error naming the offset and the fault. Sealed
// blobs, wrapped keys, sealed boxes, public keys, signatures and salts travel
// this way.
//
// A refused text reports its first fault, looking in this order:
//   1. the bytes, left to right (offsets count from 0):
//      "invalid byte 0x{XX}, offset {i}"        a byte outside the alphabet
//      "invalid padding, offset {i}"            standard: "=" other than the last
//                                               one or two bytes of a text whose
//                                               length is a multiple of 4
//      "padding is not allowed, offset {i}"     URL-safe: any "="
//   2. the length, once every byte is acceptable:
//      "invalid length {n} (padding missing or text cut short)"  standard
//      "invalid length {n}"                     URL-safe, a length of 4k+1
//   3. "invalid last symbol, offset {i}: its unused bits must be zero"
// So "!" is an invalid byte, not a text cut short, and "Zg" is a short text.
std::string encode_base64(ByteView bytes);
SecretString encode_base64_secret(ByteView bytes);
// The same text into `out`, replacing what it held and keeping its room.
void assign_base64(ByteView bytes, std::string& out);
[[nodiscard]] CryptoResult<Bytes> decode_base64(std::string_view text);
[[nodiscard]] CryptoResult<SecretBytes> decode_base64_secret(std::string_view text);

// URL-safe base64 ("-", "_") without padding; padding is refused on reading.
// Carries the share-link fragment key inside a web address.
std::string encode_base64_url(ByteView bytes);
SecretString encode_base64_url_secret(ByteView bytes);
[[nodiscard]] CryptoResult<Bytes> decode_base64_url(std::string_view text);
[[nodiscard]] CryptoResult<SecretBytes> decode_base64_url_secret(std::string_view text);

}  // namespace korvella::crypto
