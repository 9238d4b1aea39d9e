#pragma once

#include "records/login.hpp"

namespace korvella::testing {

// An account's key material before it has a sharing identity; the salts and
// wrapped keys are short base64 texts that nothing here opens.
inline records::KeyMaterial key_material_without_identity() {
  records::KeyMaterial m;
  m.scheme_version = 3;
  m.kdf_algorithm = 1;
  m.kdf_mem_limit = 67108864;
  m.kdf_ops_limit = 3;
  m.salt_pw = "c2FsdA==";
  m.wrapped_dek_pw = "cHc=";
  m.salt_rk = "cms=";
  m.wrapped_dek_rk = "d3Jr";
  return m;
}

}  // namespace korvella::testing
