#pragma once

#include "base/secret.hpp"
#include "json/codec.hpp"

namespace korvella::json {

// Text that is opened plaintext or a credential: read straight into a wiping
// buffer, never through an ordinary string.
template <>
struct Codec<SecretString> {
  static constexpr TypeInfo type_info{.kind = ValueKind::string, .expected = "a string"};
  static bool read(Reader& reader, SecretString& out) {
    if (reader.peek() != '"') return reader.fail_invalid_type(type_info.expected);
    std::string_view text;
    if (!reader.scan_string(text)) return false;
    out = SecretString(text);
    return true;
  }
};

}  // namespace korvella::json
