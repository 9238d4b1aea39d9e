/*
 * Seals and opens the JSON documents that carry an organization's name and its labels, and builds
 * the binding text that ties each blob to its place. The label functions choose a binding and hand
 * it to the two generic _at_epoch functions; the name has its own pair. Opening goes from base64
 * to blob to JSON, and the first step that fails ends it with an error. A blob opens only under
 * the key and binding it was sealed with, so both directions build the text through the same
 * function.
 */
#include "records/org_content.hpp"

#include <fmt/format.h>

#include "base/try.hpp"
#include "crypto/base64.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"
#include "records/content_sealing.hpp"

namespace korvella::records {

std::string org_name_binding(std::string_view org_id) {
  return crypto::content_aad(crypto::kind::org, org_id);
}

// The prefix keeps label bindings apart from projection bindings: org o1 and label l7 give
// "orglabel:o1:l7". Any change to this text leaves labels already sealed under it unable to open.
std::string org_label_binding(std::string_view org_id, std::string_view label_id) {
  return fmt::format("orglabel:{}:{}", org_id, label_id);
}

// Names the project as well, so a copy made for one project does not open as another's: o1, p2 and
// l7 give "orglabelprojection:o1:p2:l7".
std::string org_label_projection_binding(std::string_view org_id, std::string_view project_id,
                                         std::string_view label_id) {
  return fmt::format("orglabelprojection:{}:{}:{}", org_id, project_id, label_id);
}

CryptoResult<std::string> seal_org_name(std::string_view name, ByteView content_key, std::string_view org_id,
                                        std::uint8_t epoch) {
  // Only the name is filled in; an organization's name document carries no color or description.
  const NamedContent doc{.name = SecretString(name), .color = std::nullopt, .description = std::nullopt};
  return seal_content_v3(doc, content_key, org_name_binding(org_id), epoch);
}

CryptoResult<NamedContent> open_org_name(std::string_view sealed, ByteView content_key,
                                         std::string_view org_id) {
  TRY_ASSIGN(const Bytes blob, crypto::decode_base64(sealed));
  TRY_ASSIGN(const SecretBytes json, crypto::open_sealed_blob(blob, content_key, org_name_binding(org_id)));
  return parse_named_content(json);
}

CryptoResult<NamedContent> open_named_content_at_epoch(std::string_view sealed, ByteView key,
                                                       std::string_view binding,
                                                       std::uint8_t expected_epoch) {
  TRY_ASSIGN(const Bytes blob, crypto::decode_base64(sealed));
  TRY_ASSIGN(const crypto::SealedBlobView header, crypto::parse_sealed_blob(blob));
  // The header is compared before the key is used: with epoch 4 expected, a blob marked 3 is
  // refused here even if the key given would open it.
  if (header.scheme != crypto::k_scheme_v3 || header.epoch != expected_epoch)
    return std::unexpected(CryptoError::auth());
  // This step is what proves the blob was made with this key and binding; the header above is only
  // what the blob says of itself.
  TRY_ASSIGN(const SecretBytes json, crypto::open_sealed_blob(blob, key, binding));
  return parse_named_content(json);
}

CryptoResult<std::string> seal_named_content_at_epoch(const NamedContent& doc, ByteView key,
                                                      std::string_view binding, std::uint8_t epoch) {
  return seal_content_v3(doc, key, binding, epoch);
}

CryptoResult<std::string> seal_org_label(const NamedContent& doc, ByteView content_key,
                                         std::string_view org_id, std::string_view label_id,
                                         std::uint8_t epoch) {
  return seal_named_content_at_epoch(doc, content_key, org_label_binding(org_id, label_id), epoch);
}

CryptoResult<std::string> seal_org_label_projection(const NamedContent& doc, ByteView project_key,
                                                    std::string_view org_id, std::string_view project_id,
                                                    std::string_view label_id, std::uint8_t epoch) {
  // The project key takes the place of the organization content key, so a holder of the project
  // key alone can read this copy.
  return seal_named_content_at_epoch(doc, project_key,
                                     org_label_projection_binding(org_id, project_id, label_id), epoch);
}

CryptoResult<NamedContent> open_org_label(std::string_view sealed, ByteView content_key,
                                          std::string_view org_id, std::string_view label_id,
                                          std::uint8_t expected_epoch) {
  return open_named_content_at_epoch(sealed, content_key, org_label_binding(org_id, label_id),
                                     expected_epoch);
}

CryptoResult<NamedContent> open_org_label_projection(std::string_view sealed, ByteView project_key,
                                                     std::string_view org_id, std::string_view project_id,
                                                     std::string_view label_id, std::uint8_t expected_epoch) {
  return open_named_content_at_epoch(
      sealed, project_key, org_label_projection_binding(org_id, project_id, label_id), expected_epoch);
}

}  // namespace korvella::records
