// Sealed blobs arrive from the service as base64 text; the header parser and
// the opener must turn every byte string into a value or one of the documented
// errors, without reading past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "crypto/base64.hpp"
#include "crypto/sealed_blob.hpp"

using namespace korvella;
using namespace korvella::crypto;

namespace {

const Bytes k_key(32, 0x42);

void check_bytes(ByteView blob) {
  const auto parsed = parse_sealed_blob(blob);
  if (blob.size() < k_sealed_blob_min_size) {
    if (parsed || parsed.error().kind() != CryptoError::Kind::Format) std::abort();
  } else {
    if (!parsed) std::abort();
    if (parsed->ciphertext.size() != blob.size() - k_sealed_blob_min_size) std::abort();
    const Bytes again =
        assemble_sealed_blob(parsed->scheme, parsed->flag, parsed->epoch, parsed->nonce, parsed->ciphertext);
    if (!std::equal(again.begin(), again.end(), blob.begin(), blob.end())) std::abort();
  }
  const auto opened = open_sealed_blob(blob, k_key, "task:fuzz");
  if (opened) {
    // Only a genuine sealing under this key and binding may open.
    if (blob.size() < k_sealed_blob_min_size + 16) std::abort();
  } else {
    const auto kind = opened.error().kind();
    if (kind != CryptoError::Kind::Format && kind != CryptoError::Kind::Unsupported &&
        kind != CryptoError::Kind::Auth)
      std::abort();
  }
  ResourceKeyring ring;
  ring.emplace(blob.size() > 2 ? blob[2] : 0, SecretBytes(k_key.begin(), k_key.end()));
  (void)open_sealed_blob_by_epoch(blob, ring, "task:fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_bytes(ByteView(data, size));
  // The same input read as the base64 text the service sends.
  if (const auto decoded = decode_base64(std::string_view(reinterpret_cast<const char*>(data), size))) {
    check_bytes(*decoded);
  }
  return 0;
}
