/*
 * Makes a recovery phrase for an organization private key, together with the blob that the phrase
 * can open. Both come from the same random entropy, so they are only useful as a pair.
 */
#include "core/organizations/org_recovery_phrase.hpp"

#include <fmt/format.h>

#include "base/try.hpp"
#include "crypto/bip39.hpp"
#include "crypto/random.hpp"
#include "records/org_recovery.hpp"

namespace korvella::core::organizations {

Result<SecretBytes> random_bytes(std::string_view what) {
  SecretBytes bytes(16);
  if (auto drawn = crypto::fill_random(bytes); !drawn) {
    return std::unexpected(CliError::config(fmt::format("could not generate {}: {}", what, drawn.error())));
  }
  return bytes;
}

Result<RecoveryPhrase> derive_recovery_phrase(ByteView private_key) {
  TRY_ASSIGN(const SecretBytes entropy, random_bytes("organization recovery entropy"));
  TRY_ASSIGN(const SecretBytes salt, random_bytes("organization recovery salt"));
  TRY_ASSIGN(std::string blob, records::wrap_org_key_for_recovery(private_key, entropy, salt,
                                                                  k_recovery_mem_limit, k_recovery_ops_limit));
  // The words encode the entropy, not the salt: 16 bytes are 128 bits, plus 4 checksum bits makes
  // 132, or 12 words of 11 bits.
  auto words = crypto::bip39_english_mnemonic(entropy);
  if (!words) {
    return std::unexpected(
        CliError::config(fmt::format("could not encode the recovery phrase: {}", words.error().display())));
  }
  return RecoveryPhrase{std::move(blob), std::move(*words)};
}

}  // namespace korvella::core::organizations
