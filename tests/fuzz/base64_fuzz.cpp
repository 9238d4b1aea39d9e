// The strict base64 decoders take text straight from the service and from
// links. Beyond not crashing, a decoder must be canonical: whatever it accepts
// encodes back to exactly the same text, so one byte string has one spelling.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "crypto/base64.hpp"

using namespace korvella;
using namespace korvella::crypto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto decoded = decode_base64(text)) {
    if (encode_base64(*decoded) != text) std::abort();
    if (decoded->size() !=
        size / 4 * 3 - (size > 0 && text[size - 1] == '=') - (size > 1 && text[size - 2] == '='))
      std::abort();
  } else if (decoded.error().kind() != CryptoError::Kind::Base64 || decoded.error().message().empty()) {
    std::abort();
  }

  if (const auto decoded = decode_base64_url(text)) {
    if (encode_base64_url(*decoded) != text) std::abort();
  } else if (decoded.error().kind() != CryptoError::Kind::Base64) {
    std::abort();
  }

  // The wiping variants decode exactly the same way.
  const auto secret = decode_base64_secret(text);
  const auto plain = decode_base64(text);
  if (secret.has_value() != plain.has_value()) std::abort();
  if (secret && !std::equal(secret->begin(), secret->end(), plain->begin(), plain->end())) std::abort();
  return 0;
}
