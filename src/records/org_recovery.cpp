/*
 * Wraps an organization private key under recovery entropy and packs the result, with the salt and
 * limits that unwrapping needs besides the entropy, into one base64 text.
 */
#include "records/org_recovery.hpp"

#include "base/try.hpp"
#include "crypto/base64.hpp"
#include "crypto/org_keys.hpp"
#include "json/object_writer.hpp"

namespace korvella::records {

CryptoResult<std::string> wrap_org_key_for_recovery(ByteView ok_priv, ByteView recovery_entropy,
                                                    ByteView salt, std::uint64_t mem_limit,
                                                    std::uint32_t ops_limit) {
  TRY_ASSIGN(const std::string wrap, crypto::wrap_org_key_under_recovery_entropy(ok_priv, recovery_entropy,
                                                                                 salt, mem_limit, ops_limit));
  // The salt and limits must be the very ones used for the wrap above, since any other value
  // derives a different key. The salt is base64 text inside the JSON, and the finished JSON is
  // encoded once more below.
  auto written = json::ObjectWriter()
                     .number("v", 1)
                     .string("saltRk", crypto::encode_base64(salt))
                     .number("memLimit", mem_limit)
                     .number("opsLimit", ops_limit)
                     .string("wrap", wrap)
                     .finish();
  if (!written)
    return std::unexpected(CryptoError::format("org recovery blob serialize: " + written.error()));
  return crypto::encode_base64(*written);
}

}  // namespace korvella::records
