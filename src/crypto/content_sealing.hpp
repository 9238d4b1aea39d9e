#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"
#include "base/try.hpp"
#include "crypto/content_documents.hpp"
#include "crypto/resource_keyring.hpp"

namespace korvella::crypto {

// A document's JSON sealed as a scheme-2 (account data key) or scheme-3 blob
// (a resource or organization key at its epoch), in standard base64.
[[nodiscard]] CryptoResult<std::string> seal_document_v2(ByteView json, ByteView key,
                                                         std::string_view binding);
[[nodiscard]] CryptoResult<std::string> seal_document_v3(ByteView json, ByteView key,
                                                         std::string_view binding, std::uint8_t epoch);

template <class Document>
[[nodiscard]] CryptoResult<std::string> seal_content(const Document& doc, ByteView key,
                                                     std::string_view binding) {
  TRY_ASSIGN(const SecretBytes json, encode_content(doc));
  return seal_document_v2(json, key, binding);
}

template <class Document>
[[nodiscard]] CryptoResult<std::string> seal_content_v3(const Document& doc, ByteView key,
                                                        std::string_view binding, std::uint8_t epoch) {
  TRY_ASSIGN(const SecretBytes json, encode_content(doc));
  return seal_document_v3(json, key, binding, epoch);
}

// An attachment's document, opened with the keyring's key for the blob's
// epoch; nothing on any failure (decoding, opening or reading).
std::optional<AttachmentContent> open_attachment_content(std::string_view sealed, const ResourceKeyring& keys,
                                                         std::string_view binding);

}  // namespace korvella::crypto
