/*
 * Seals an attachment as two separate blobs and opens its name document again. The name document
 * is encoded, sealed and given as base64, while the file's bytes are sealed raw under the same key
 * and epoch. Opening covers the name document alone and runs those steps backwards: decode, open,
 * parse.
 */
#include "records/content_sealing.hpp"

#include "crypto/base64.hpp"
#include "crypto/content_kind.hpp"

namespace korvella::records {

CryptoResult<SealedAttachment> seal_attachment_v3(const AttachmentContent& content, ByteView bytes,
                                                  ByteView key, std::string_view attachment_id,
                                                  std::uint8_t epoch) {
  TRY_ASSIGN(
      std::string sealed_content,
      seal_content_v3(content, key, crypto::content_aad(crypto::kind::attachment, attachment_id), epoch));
  // The bytes are bound to another kind than the name document, so neither half opens in the
  // other's place although key, epoch and id are equal.
  TRY_ASSIGN(Bytes sealed_bytes,
             crypto::seal_blob_v3(bytes, key,
                                  crypto::content_aad(crypto::kind::attachment_bytes, attachment_id), epoch));
  return SealedAttachment{std::move(sealed_content), std::move(sealed_bytes)};
}

std::optional<AttachmentContent> open_attachment_content(std::string_view sealed,
                                                         const crypto::ResourceKeyring& keys,
                                                         std::string_view binding) {
  const auto blob = crypto::decode_base64(sealed);
  if (!blob) return std::nullopt;
  // The binding must equal the one used for sealing: the attachment kind with the same attachment
  // id.
  const auto json = crypto::open_sealed_blob_by_epoch(*blob, keys, binding);
  if (!json) return std::nullopt;
  auto doc = parse_attachment_content(*json);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

}  // namespace korvella::records
