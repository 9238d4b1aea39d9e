/*
 * Writes an account's key material as one JSON object, field by field in a fixed order, and
 * returns it as a string.
 */
#include "crypto/key_material.hpp"

#include "crypto/json_object_writer.hpp"

namespace korvella::crypto {

CryptoResult<std::string> serialize_key_material(const KeyMaterial& material) {
  JsonObjectWriter writer;
  // The 8-bit algorithm number widens to 64 bits in the call, so 1 is written as a digit and not
  // as a control character.
  writer.number("schemeVersion", material.scheme_version)
      .number("kdfAlgorithm", material.kdf_algorithm)
      .number("kdfMemLimit", material.kdf_mem_limit)
      .number("kdfOpsLimit", material.kdf_ops_limit)
      .string("saltPw", material.salt_pw)
      .string("wrappedDekPw", material.wrapped_dek_pw)
      .string("saltRk", material.salt_rk)
      .string("wrappedDekRk", material.wrapped_dek_rk);
  if (material.wrapped_x25519_sk) {
    writer.string("wrappedX25519Sk", *material.wrapped_x25519_sk);
  } else {
    writer.null("wrappedX25519Sk");
  }
  auto written = writer.finish();
  // A fault kept by the writer, such as a salt that is not valid UTF-8, becomes a Format error
  // here.
  if (!written) return std::unexpected(CryptoError::format(written.error()));
  return std::string(written->begin(), written->end());
}

}  // namespace korvella::crypto
