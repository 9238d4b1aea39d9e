#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/content_documents.hpp"
#include "crypto/crypto_error.hpp"
#include "crypto/secret.hpp"

namespace korvella::crypto {

// Binding texts of an organization's sealed names and labels.
std::string org_name_binding(std::string_view org_id);
std::string org_label_binding(std::string_view org_id, std::string_view label_id);
std::string org_label_projection_binding(std::string_view org_id, std::string_view project_id,
                                         std::string_view label_id);

// The organization's name under its content key, sealed at the key's epoch.
[[nodiscard]] CryptoResult<std::string> seal_org_name(std::string_view name, ByteView content_key,
                                                      std::string_view org_id, std::uint8_t epoch);

// Labels and label projections: scheme 3 at an epoch, opened only at the
// epoch the caller expects.
[[nodiscard]] CryptoResult<std::string> seal_named_content_at_epoch(const NamedContent& doc, ByteView key,
                                                                    std::string_view binding, std::uint8_t epoch);
[[nodiscard]] CryptoResult<std::string> seal_org_label(const NamedContent& doc, ByteView content_key,
                                                       std::string_view org_id, std::string_view label_id,
                                                       std::uint8_t epoch);
[[nodiscard]] CryptoResult<std::string> seal_org_label_projection(const NamedContent& doc, ByteView project_key,
                                                                  std::string_view org_id,
                                                                  std::string_view project_id,
                                                                  std::string_view label_id, std::uint8_t epoch);

}  // namespace korvella::crypto
