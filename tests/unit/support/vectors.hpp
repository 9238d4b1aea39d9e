#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "crypto/secret.hpp"

namespace korvella::testing {

// Reads tests/vectors/<area>/<file>, the committed output of an independent generator.
nlohmann::json load_vectors(std::string_view area, std::string_view file);

crypto::Bytes from_hex(std::string_view hex);
crypto::SecretBytes secret_from_hex(std::string_view hex);
std::string to_hex(crypto::ByteView bytes);

}  // namespace korvella::testing
