#include "records/content_sealing.hpp"

#include "crypto/base64.hpp"

namespace korvella::records {

std::optional<AttachmentContent> open_attachment_content(std::string_view sealed,
                                                         const crypto::ResourceKeyring& keys,
                                                         std::string_view binding) {
  const auto blob = crypto::decode_base64(sealed);
  if (!blob) return std::nullopt;
  const auto json = crypto::open_sealed_blob_by_epoch(*blob, keys, binding);
  if (!json) return std::nullopt;
  auto doc = parse_attachment_content(*json);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

}  // namespace korvella::records
