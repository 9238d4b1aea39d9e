#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"
#include "crypto/resource_keyring.hpp"

namespace korvella::crypto {

// Byte layout: scheme (2 or 3), flag (written as 1), key epoch (0 under scheme
// 2), 24-byte nonce, XChaCha20-Poly1305 ciphertext with its tag.
inline constexpr std::size_t k_sealed_blob_header_size = 3;
inline constexpr std::size_t k_sealed_blob_min_size = 27;  // header + nonce
inline constexpr std::uint8_t k_scheme_v2 = 2;
inline constexpr std::uint8_t k_scheme_v3 = 3;
inline constexpr std::uint8_t k_sealed_blob_flag = 1;

// The fields of a sealed blob, borrowed from the blob's own bytes.
struct SealedBlobView {
  std::uint8_t scheme = 0;
  std::uint8_t flag = 0;
  std::uint8_t epoch = 0;
  std::span<const std::uint8_t, 24> nonce;
  ByteView ciphertext;  // with the tag; may be empty
};

// The binding text "{kind}:{id}" that ties a ciphertext to its record.
std::string content_aad(std::string_view kind, std::string_view id);

[[nodiscard]] CryptoResult<Bytes> seal_blob_v2(ByteView plaintext, ByteView key, std::string_view binding);
// Scheme 3 also binds the epoch: the associated data is the binding followed by
// the epoch byte.
[[nodiscard]] CryptoResult<Bytes> seal_blob_v3(ByteView plaintext, ByteView key, std::string_view binding,
                                               std::uint8_t epoch);

// Valid only while `blob` lives.
[[nodiscard]] CryptoResult<SealedBlobView> parse_sealed_blob(ByteView blob);
Bytes assemble_sealed_blob(std::uint8_t scheme, std::uint8_t flag, std::uint8_t epoch,
                           std::span<const std::uint8_t, 24> nonce, ByteView ciphertext);

// Unsupported for a scheme other than 2 or 3 (a newer client wrote it), so that
// readers can tell that apart from content that does not open.
[[nodiscard]] CryptoResult<SecretBytes> open_sealed_blob(ByteView blob, ByteView key,
                                                         std::string_view binding);
// Opens with the keyring's key for the blob's epoch; nothing on any failure.
std::optional<SecretBytes> open_sealed_blob_by_epoch(ByteView blob, const ResourceKeyring& keys,
                                                     std::string_view binding);

// A document's JSON sealed as a scheme-2 (account data key) or scheme-3 blob
// (a resource or organization key at its epoch), in standard base64.
[[nodiscard]] CryptoResult<std::string> seal_document_v2(ByteView json, ByteView key,
                                                         std::string_view binding);
[[nodiscard]] CryptoResult<std::string> seal_document_v3(ByteView json, ByteView key,
                                                         std::string_view binding, std::uint8_t epoch);

}  // namespace korvella::crypto
