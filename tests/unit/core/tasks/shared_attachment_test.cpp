/*
 * Checks which keys open_shared_attachment tries on a sealed attachment and when it may fall back
 * to the data key. One table seals the same text under different keys and epochs, and outcome
 * turns each result into a string to compare.
 */
#include "core/tasks/shared_attachment.hpp"

#include <gtest/gtest.h>

#include "crypto/sealed_blob.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::tasks {
namespace {

using testing::key_of;

constexpr std::string_view k_binding = "attachmentbytes:a1";

Bytes v3(std::uint8_t key_fill, std::uint8_t epoch) {
  return *crypto::seal_blob_v3(as_bytes("file"), key_of(key_fill), k_binding, epoch);
}

// Success gives the plain text, a refusal gives its message, and other errors become "crypto", so
// a row can tell a refusal from a failed decryption.
std::string outcome(const Result<SecretBytes>& r) {
  if (r) return std::string(r->begin(), r->end());
  return r.error().kind() == CliError::Kind::Refused ? "refused: " + r.error().message() : "crypto";
}

TEST(SharedAttachment, KeysAreTriedInTheirOrderAndOnlyAllowedFallbacksAreUsed) {
  sharing::ResourceKeyring task_ring;
  // Only epoch 2 is in the ring, so a blob of epoch 5 needs the current key. The empty ring before
  // it must be passed over.
  sharing::insert_key(task_ring, 2, key_of(0xA2));
  const std::vector<sharing::ResourceKeyring> rings{{}, task_ring};
  const auto current = key_of(0xC0);
  const auto dek = key_of(0xD0);
  // Used with the fallback both allowed and refused, so the flag alone decides whether it opens.
  const auto v2_under_dek = *crypto::seal_blob_v2(as_bytes("file"), dek, k_binding);
  const std::string refusal = "refused: could not decrypt shared attachment with the resource key";
  const struct {
    std::string name;
    Bytes blob;
    std::vector<sharing::ResourceKeyring> rings;
    bool with_current;
    DataKeyFallback fallback;
    std::string expected;
  } cases[] = {
      {"ring at the blob's epoch", v3(0xA2, 2), rings, false, DataKeyFallback::refused, "file"},
      {"ring lacks the epoch, current key opens", v3(0xC0, 5), rings, true, DataKeyFallback::refused, "file"},
      {"data key allowed", v2_under_dek, rings, true, DataKeyFallback::allowed, "file"},
      {"data key allowed but wrong", v3(0x99, 0), rings, true, DataKeyFallback::allowed, "crypto"},
      {"shared content never tries the data key", v2_under_dek, rings, true, DataKeyFallback::refused,
       refusal},
      {"nothing to try", v2_under_dek, {}, false, DataKeyFallback::refused, refusal},
  };
  for (const auto& c : cases) {
    const std::optional<ByteView> key = c.with_current ? std::optional<ByteView>(current) : std::nullopt;
    EXPECT_EQ(outcome(open_shared_attachment(c.rings, key, dek, c.fallback, k_binding, c.blob)), c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace korvella::core::tasks
