/*
 * Seals and opens encrypted blobs that carry their own scheme, epoch and nonce. Both sealing
 * schemes run through seal_blob, which draws a nonce, builds the associated data, encrypts and has
 * assemble_sealed_blob lay out the bytes. Opening parses first and lets the scheme byte choose how
 * the associated data is rebuilt, so the tag matches only for the binding and, under scheme 3, the
 * epoch used in sealing. The document functions add base64 around the same path.
 */
#include "crypto/sealed_blob.hpp"

#include <fmt/format.h>

#include "base/try.hpp"
#include "crypto/aead.hpp"
#include "crypto/base64.hpp"
#include "crypto/random.hpp"
#include "crypto/sizes.hpp"

namespace korvella::crypto {

namespace {

// Scheme 3 binds the key epoch as the last byte of the associated data, so a
// blob relabelled with another epoch's header fails its tag.
Bytes scheme_v3_aad(std::string_view binding, std::uint8_t epoch) {
  // Binding "task:42" with epoch 3 gives eight bytes: the seven characters, then 0x03. The epoch
  // always takes exactly one byte, so two different pairs cannot produce the same associated data.
  Bytes aad(binding.begin(), binding.end());
  aad.push_back(epoch);
  return aad;
}

CryptoResult<Bytes> seal_blob(ByteView plaintext, ByteView key, std::string_view binding, std::uint8_t scheme,
                              std::uint8_t epoch) {
  // An empty binding would let the ciphertext be moved to any record.
  if (binding.empty()) return std::unexpected(CryptoError::empty_aad());
  std::array<std::uint8_t, k_nonce_size> nonce{};
  // Each blob needs its own nonce, since repeating one under the same key breaks
  // XChaCha20-Poly1305. A failed draw returns here, before the zero-filled array could be used to
  // encrypt.
  TRY(draw_random(nonce, k_rng_failure));
  const Bytes aad =
      scheme == k_scheme_v3 ? scheme_v3_aad(binding, epoch) : Bytes(binding.begin(), binding.end());
  TRY_ASSIGN(const Bytes sealed, aead_seal(key, nonce, plaintext, aad));
  return assemble_sealed_blob(scheme, k_sealed_blob_flag, epoch, nonce, sealed);
}

}  // namespace

std::string content_aad(std::string_view kind, std::string_view id) { return fmt::format("{}:{}", kind, id); }

CryptoResult<Bytes> seal_blob_v2(ByteView plaintext, ByteView key, std::string_view binding) {
  return seal_blob(plaintext, key, binding, k_scheme_v2, 0);
}

CryptoResult<Bytes> seal_blob_v3(ByteView plaintext, ByteView key, std::string_view binding,
                                 std::uint8_t epoch) {
  return seal_blob(plaintext, key, binding, k_scheme_v3, epoch);
}

CryptoResult<SealedBlobView> parse_sealed_blob(ByteView blob) {
  if (blob.size() < k_sealed_blob_min_size) {
    return std::unexpected(CryptoError::format(
        fmt::format("sealed blob too short: need at least {} bytes (header + nonce), got {}",
                    k_sealed_blob_min_size, blob.size())));
  }
  // The scheme is not checked here, so an unknown one still parses and open_sealed_blob reports it
  // as unsupported. A blob of exactly 27 bytes yields an empty ciphertext.
  return SealedBlobView{
      .scheme = blob[0],
      .flag = blob[1],
      .epoch = blob[2],
      .nonce = blob.subspan<k_sealed_blob_header_size, k_nonce_size>(),
      .ciphertext = blob.subspan(k_sealed_blob_min_size),
  };
}

Bytes assemble_sealed_blob(std::uint8_t scheme, std::uint8_t flag, std::uint8_t epoch,
                           std::span<const std::uint8_t, 24> nonce, ByteView ciphertext) {
  // A 10-byte plaintext becomes 26 bytes with its tag, so its blob is 3 + 24 + 26 = 53 bytes. The
  // offsets must match those in parse_sealed_blob.
  Bytes blob(k_sealed_blob_min_size + ciphertext.size());
  blob[0] = scheme;
  blob[1] = flag;
  blob[2] = epoch;
  std::copy(nonce.begin(), nonce.end(), blob.begin() + k_sealed_blob_header_size);
  std::copy(ciphertext.begin(), ciphertext.end(), blob.begin() + k_sealed_blob_min_size);
  return blob;
}

CryptoResult<SecretBytes> open_sealed_blob(ByteView blob, ByteView key, std::string_view binding) {
  if (binding.empty()) return std::unexpected(CryptoError::empty_aad());
  TRY_ASSIGN(const SealedBlobView view, parse_sealed_blob(blob));
  // The flag byte, and the epoch byte of a scheme-2 blob, are not covered by the
  // tag, so nothing is decided on them.
  if (view.scheme == k_scheme_v2) return aead_open(key, view.nonce, view.ciphertext, as_bytes(binding));
  if (view.scheme == k_scheme_v3)
    return aead_open(key, view.nonce, view.ciphertext, scheme_v3_aad(binding, view.epoch));
  return std::unexpected(CryptoError::unsupported(fmt::format(
      "sealed-blob scheme version {} (this build opens v{}/v{})", view.scheme, k_scheme_v2, k_scheme_v3)));
}

std::optional<SecretBytes> open_sealed_blob_by_epoch(ByteView blob, const ResourceKeyring& keys,
                                                     std::string_view binding) {
  // Parsed here only to learn which key to look up; open_sealed_blob parses again. A short blob,
  // an absent epoch, an unsupported scheme and a failed tag all end as nullopt, so a caller that
  // must tell them apart needs open_sealed_blob.
  auto parsed = parse_sealed_blob(blob);
  if (!parsed) return std::nullopt;
  const auto key = keys.find(parsed->epoch);
  if (key == keys.end()) return std::nullopt;
  auto opened = open_sealed_blob(blob, key->second, binding);
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

CryptoResult<std::string> seal_document_v2(ByteView json, ByteView key, std::string_view binding) {
  TRY_ASSIGN(const Bytes blob, seal_blob_v2(json, key, binding));
  return encode_base64(blob);
}

CryptoResult<std::string> seal_document_v3(ByteView json, ByteView key, std::string_view binding,
                                           std::uint8_t epoch) {
  TRY_ASSIGN(const Bytes blob, seal_blob_v3(json, key, binding, epoch));
  return encode_base64(blob);
}

}  // namespace korvella::crypto
