#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/secret.hpp"
#include "crypto/base64.hpp"
#include "crypto/resource_keyring.hpp"
#include "crypto/sealed_blob.hpp"
#include "records/content_sealing.hpp"

// Keys and sealed texts for the view tests: content is sealed with the real
// sealing layer, so a view test fails when opening and binding disagree.
namespace korvella::core::view::fixtures {

inline SecretBytes filled_key(std::uint8_t byte) { return SecretBytes(32, byte); }

inline const SecretBytes& account_key() {
  static const auto key = filled_key(0x11);
  return key;
}

inline const SecretBytes& other_key() {
  static const auto key = filled_key(0x22);
  return key;
}

inline std::string aad(std::string_view kind, std::string_view id) { return crypto::content_aad(kind, id); }

// A scheme-2 sealed text of the JSON document.
inline std::string seal(std::string_view json, const SecretBytes& key, std::string_view binding) {
  auto sealed = crypto::seal_document_v2(as_bytes(json), key, binding);
  EXPECT_TRUE(sealed.has_value());
  return sealed.value_or("");
}

// A scheme-3 sealed text at the epoch.
inline std::string seal_v3(std::string_view json, const SecretBytes& key, std::string_view binding,
                           std::uint8_t epoch) {
  auto sealed = crypto::seal_document_v3(as_bytes(json), key, binding, epoch);
  EXPECT_TRUE(sealed.has_value());
  return sealed.value_or("");
}

// The same sealed text with another scheme byte, as a newer client would write it.
inline std::string with_scheme(const std::string& sealed, std::uint8_t scheme) {
  auto blob = crypto::decode_base64(sealed);
  EXPECT_TRUE(blob.has_value());
  if (!blob) return sealed;
  (*blob)[0] = scheme;
  return crypto::encode_base64(*blob);
}

inline std::string named(std::string_view name) { return "{\"name\":\"" + std::string(name) + "\"}"; }

inline crypto::ResourceKeyring keyring(
    std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> epoch_fill) {
  crypto::ResourceKeyring ring;
  for (const auto& [epoch, fill] : epoch_fill) ring.emplace(epoch, filled_key(fill));
  return ring;
}

}  // namespace korvella::core::view::fixtures
