#pragma once

#include "crypto/secret.hpp"
#include "json/reader.hpp"
#include "json/type_info.hpp"

namespace korvella::session {

// Reads a JSON string straight into wiping storage (tokens in stored records).
struct SecretTextCodec {
  static constexpr json::TypeInfo type_info{.kind = json::ValueKind::string, .expected = "a string"};
  static bool read(json::Reader& reader, crypto::SecretString& out);
};

}  // namespace korvella::session
