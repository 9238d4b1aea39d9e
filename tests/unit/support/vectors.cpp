/*
 * Loads JSON test vectors and converts their hex texts and key records into the types that tests
 * use.
 */
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace korvella::testing {

nlohmann::json load_vectors(std::string_view area, std::string_view file) {
  const std::string path =
      std::string(KORVELLA_TESTS_DIR) + "/vectors/" + std::string(area) + "/" + std::string(file);
  std::ifstream in(path);
  // A failed open is only recorded here; parsing the empty text below then throws.
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

Bytes from_hex(std::string_view hex) {
  Bytes out;
  EXPECT_EQ(hex.size() % 2, 0u);
  // An odd last digit is left out: "abc" fails the check above and gives the single byte 0xab.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

SecretBytes secret_from_hex(std::string_view hex) {
  const Bytes bytes = from_hex(hex);
  return SecretBytes(bytes.begin(), bytes.end());
}

std::string to_hex(ByteView bytes) {
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    // High half first: 0xA5 gives 'a' and then '5'.
    out.push_back(k_hex[b >> 4]);
    out.push_back(k_hex[b & 15]);
  }
  return out;
}

records::KeyMaterial key_material_from_json(const nlohmann::json& j) {
  records::KeyMaterial m;
  m.scheme_version = j["schemeVersion"];
  m.kdf_algorithm = j["kdfAlgorithm"];
  m.kdf_mem_limit = j["kdfMemLimit"];
  m.kdf_ops_limit = j["kdfOpsLimit"];
  m.salt_pw = j["saltPw"];
  m.wrapped_dek_pw = j["wrappedDekPw"];
  m.salt_rk = j["saltRk"];
  m.wrapped_dek_rk = j["wrappedDekRk"];
  // The key must be present even when its value is null, because operator[] on a const object may
  // not be given a missing key.
  if (!j["wrappedX25519Sk"].is_null()) m.wrapped_x25519_sk = j["wrappedX25519Sk"].get<std::string>();
  return m;
}

}  // namespace korvella::testing
