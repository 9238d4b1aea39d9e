/*
 * Seals JSON bytes into a binary blob and writes the blob as base64, with or without a key epoch.
 * Opening an attachment runs that path backwards: decode the text, open the blob with a key from
 * the keyring, then read the JSON.
 */
#include "crypto/content_sealing.hpp"

#include "crypto/base64.hpp"
#include "crypto/content_readers.hpp"
#include "crypto/sealed_blob.hpp"

namespace korvella::crypto {

CryptoResult<std::string> seal_document_v2(ByteView json, ByteView key, std::string_view binding) {
  TRY_ASSIGN(const Bytes blob, seal_blob_v2(json, key, binding));
  return encode_base64(blob);
}

CryptoResult<std::string> seal_document_v3(ByteView json, ByteView key, std::string_view binding,
                                           std::uint8_t epoch) {
  TRY_ASSIGN(const Bytes blob, seal_blob_v3(json, key, binding, epoch));
  return encode_base64(blob);
}

std::optional<AttachmentContent> open_attachment_content(std::string_view sealed, const ResourceKeyring& keys,
                                                         std::string_view binding) {
  const auto blob = decode_base64(sealed);
  if (!blob) return std::nullopt;
  const auto json = open_sealed_blob_by_epoch(*blob, keys, binding);
  if (!json) return std::nullopt;
  auto doc = parse_attachment_content(*json);
  if (!doc) return std::nullopt;
  // The document is moved out of the result, which is why doc alone is not const.
  return std::move(*doc);
}

}  // namespace korvella::crypto
