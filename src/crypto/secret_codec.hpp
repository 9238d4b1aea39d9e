#pragma once

#include <string_view>

#include "crypto/secret.hpp"
#include "json/codec.hpp"
#include "json/reader.hpp"

namespace korvella::json {

// Reads a JSON string straight into wiping storage, so opened content never
// sits in an ordinary std::string.
template <>
struct Codec<crypto::SecretString> {
  static constexpr TypeInfo type_info{.kind = ValueKind::string, .expected = "a string"};
  static bool read(Reader& reader, crypto::SecretString& out) {
    if (reader.peek() != '"') return reader.fail_invalid_type(type_info.expected);
    std::string_view view;
    if (!reader.scan_string(view)) return false;
    out = crypto::SecretString(view);
    return true;
  }
};

}  // namespace korvella::json
