#pragma once

#include <string>

#include "crypto/secret.hpp"
#include "json/codec.hpp"

// Tokens that grant access (an agent's API token, a share link's or an
// invitation's raw token) are read straight into wiping storage, so the record
// never holds them in a plain string that outlives it. Include this only in the
// .cpp that declares such a field.
namespace korvella::json {

template <>
struct Codec<crypto::SecretString> {
  static constexpr TypeInfo type_info{.kind = ValueKind::string, .expected = "a string"};
  static bool read(Reader& reader, crypto::SecretString& out) {
    std::string text;
    bool ok = reader.read_string(text);
    if (ok) out = crypto::SecretString(text);
    crypto::wipe(text.data(), text.size());
    return ok;
  }
};

}  // namespace korvella::json
