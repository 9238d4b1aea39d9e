#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/secret.hpp"
#include "records/login.hpp"

namespace korvella::testing {

// Reads tests/vectors/<area>/<file>, the committed output of an independent generator.
nlohmann::json load_vectors(std::string_view area, std::string_view file);

Bytes from_hex(std::string_view hex);
SecretBytes secret_from_hex(std::string_view hex);
std::string to_hex(ByteView bytes);

// A key-material record as the vector files spell it (the service's key names).
records::KeyMaterial key_material_from_json(const nlohmann::json& j);

}  // namespace korvella::testing
