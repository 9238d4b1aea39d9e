#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"

namespace korvella::core::organizations {

// 16 fresh bytes; Config "could not generate {what}: {error}" when the
// generator fails.
[[nodiscard]] Result<SecretBytes> random_bytes(std::string_view what);

// Argon2id settings of the recovery wrap: 64 MiB of memory, three passes.
inline constexpr std::uint64_t k_recovery_mem_limit = 67108864;
inline constexpr std::uint32_t k_recovery_ops_limit = 3;

// A fresh recovery phrase (12 BIP-39 English words) and the "RecoveryWrap"
// blob of the private key under it. The phrase is the only copy: the caller
// shows it once and keeps it nowhere.
struct RecoveryPhrase {
  std::string wrap_blob;
  SecretString phrase;
};
[[nodiscard]] Result<RecoveryPhrase> derive_recovery_phrase(ByteView private_key);

}  // namespace korvella::core::organizations
