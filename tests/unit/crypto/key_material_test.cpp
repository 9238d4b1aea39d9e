/*
 * Compares serialized KeyMaterial with exact strings, so member order, spacing and number
 * formatting are all fixed. Two tests take a material from the shared vectors and vary its
 * optional identity member, and the third fills the numeric fields with large values.
 */
#include "crypto/key_material.hpp"

#include <gtest/gtest.h>

#include "support/crypto_printers.hpp"
#include "support/vectors.hpp"

namespace korvella::crypto {
namespace {

TEST(KeyMaterial, SerializesInTheServicesKeyOrder) {
  const auto v = testing::load_vectors("crypto", "password_kdf.json")["account_dek"];
  KeyMaterial material = testing::key_material_from_json(v["key_material"]);
  EXPECT_EQ(serialize_key_material(material).value(), v["serialized"].get<std::string>());
  material.wrapped_x25519_sk.reset();
  EXPECT_EQ(serialize_key_material(material).value(), v["serialized_without_identity"].get<std::string>());
}

TEST(KeyMaterial, ProvisioningChangesOnlyTheIdentity) {
  const auto v = testing::load_vectors("crypto", "password_kdf.json")["account_dek"];
  KeyMaterial material = testing::key_material_from_json(v["key_material"]);
  // Clearing the optional does not drop the member: it is still written, as null.
  material.wrapped_x25519_sk.reset();
  const std::string before = serialize_key_material(material).value();
  material.wrapped_x25519_sk = "NEW";
  const std::string after = serialize_key_material(material).value();
  // The identity member is written last, so cutting at its key leaves every other member in the
  // first part. That part must match before and after provisioning, and the rest is compared in
  // full.
  const auto cut = before.find("\"wrappedX25519Sk\":");
  ASSERT_NE(cut, std::string::npos);
  EXPECT_EQ(before.substr(0, cut), after.substr(0, cut));
  EXPECT_EQ(before.substr(cut), "\"wrappedX25519Sk\":null}");
  EXPECT_EQ(after.substr(cut), "\"wrappedX25519Sk\":\"NEW\"}");
}

TEST(KeyMaterial, LargestNumbersAreWrittenExactly) {
  KeyMaterial material;
  // Each value is the largest its width can hold: 32 bits, 8 bits, 64 bits and 32 bits again.
  // Rounding or narrowing on the way to text would show.
  material.scheme_version = 4294967295u;
  material.kdf_algorithm = 255;
  material.kdf_mem_limit = 18446744073709551615u;
  material.kdf_ops_limit = 4294967295u;
  EXPECT_EQ(serialize_key_material(material).value(),
            R"({"schemeVersion":4294967295,"kdfAlgorithm":255,"kdfMemLimit":18446744073709551615,)"
            R"("kdfOpsLimit":4294967295,"saltPw":"","wrappedDekPw":"","saltRk":"","wrappedDekRk":"",)"
            R"("wrappedX25519Sk":null})");
}

}  // namespace
}  // namespace korvella::crypto
