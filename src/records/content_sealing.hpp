#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"
#include "base/try.hpp"
#include "crypto/resource_keyring.hpp"
#include "crypto/sealed_blob.hpp"
#include "records/content_documents.hpp"

namespace korvella::records {

// A document sealed under the account data key (scheme 2), as standard base64.
template <class Document>
[[nodiscard]] CryptoResult<std::string> seal_content(const Document& doc, ByteView key,
                                                     std::string_view binding) {
  TRY_ASSIGN(const SecretBytes json, encode_content(doc));
  return crypto::seal_document_v2(json, key, binding);
}

// A document sealed under a resource or organization key at its epoch (scheme 3).
template <class Document>
[[nodiscard]] CryptoResult<std::string> seal_content_v3(const Document& doc, ByteView key,
                                                        std::string_view binding, std::uint8_t epoch) {
  TRY_ASSIGN(const SecretBytes json, encode_content(doc));
  return crypto::seal_document_v3(json, key, binding, epoch);
}

// An attachment sealed under a resource key at its epoch: its name document
// (base64) and its bytes (raw), each bound to the attachment's id. Uploads,
// moves and shares all seal an attachment this one way.
struct SealedAttachment {
  std::string content;
  Bytes bytes;
};
[[nodiscard]] CryptoResult<SealedAttachment> seal_attachment_v3(const AttachmentContent& content,
                                                                ByteView bytes, ByteView key,
                                                                std::string_view attachment_id,
                                                                std::uint8_t epoch);

// An attachment's document, opened with the keyring's key for the blob's
// epoch; nothing on any failure (decoding, opening or reading).
std::optional<AttachmentContent> open_attachment_content(std::string_view sealed,
                                                         const crypto::ResourceKeyring& keys,
                                                         std::string_view binding);

}  // namespace korvella::records
