#pragma once

#include <cstdint>
#include <string>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"

namespace korvella::records {

// The recovery blob: OK_priv wrapped under Argon2id(entropy, salt), with the
// settings, as base64 of {"v":1,"saltRk","memLimit","opsLimit","wrap"}.
[[nodiscard]] CryptoResult<std::string> wrap_org_key_for_recovery(ByteView ok_priv, ByteView recovery_entropy,
                                                                  ByteView salt, std::uint64_t mem_limit,
                                                                  std::uint32_t ops_limit);

}  // namespace korvella::records
