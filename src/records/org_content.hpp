#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"
#include "records/content_documents.hpp"

namespace korvella::records {

// Binding texts of an organization's sealed names and labels.
std::string org_name_binding(std::string_view org_id);
std::string org_label_binding(std::string_view org_id, std::string_view label_id);
std::string org_label_projection_binding(std::string_view org_id, std::string_view project_id,
                                         std::string_view label_id);

// The organization's name under its content key, sealed at the key's epoch.
[[nodiscard]] CryptoResult<std::string> seal_org_name(std::string_view name, ByteView content_key,
                                                      std::string_view org_id, std::uint8_t epoch);
// Opens under scheme 2 or 3 at whatever epoch the blob names.
[[nodiscard]] CryptoResult<NamedContent> open_org_name(std::string_view sealed, ByteView content_key,
                                                       std::string_view org_id);

// Labels and label projections: scheme 3 at an epoch, opened only at the
// epoch the caller expects.
[[nodiscard]] CryptoResult<std::string> seal_named_content_at_epoch(const NamedContent& doc, ByteView key,
                                                                    std::string_view binding,
                                                                    std::uint8_t epoch);
// Auth, without trying to open, when the blob is not scheme 3 at the expected
// epoch: a label moved back to an older epoch's key must not open.
[[nodiscard]] CryptoResult<NamedContent> open_named_content_at_epoch(std::string_view sealed, ByteView key,
                                                                     std::string_view binding,
                                                                     std::uint8_t expected_epoch);
[[nodiscard]] CryptoResult<std::string> seal_org_label(const NamedContent& doc, ByteView content_key,
                                                       std::string_view org_id, std::string_view label_id,
                                                       std::uint8_t epoch);
[[nodiscard]] CryptoResult<std::string> seal_org_label_projection(
    const NamedContent& doc, ByteView project_key, std::string_view org_id, std::string_view project_id,
    std::string_view label_id, std::uint8_t epoch);

[[nodiscard]] CryptoResult<NamedContent> open_org_label(std::string_view sealed, ByteView content_key,
                                                        std::string_view org_id, std::string_view label_id,
                                                        std::uint8_t expected_epoch);
[[nodiscard]] CryptoResult<NamedContent> open_org_label_projection(
    std::string_view sealed, ByteView project_key, std::string_view org_id, std::string_view project_id,
    std::string_view label_id, std::uint8_t expected_epoch);

}  // namespace korvella::records
