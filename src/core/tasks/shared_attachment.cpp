/*
 * Opens a sealed attachment blob by trying candidate keys in a fixed order and returning at the
 * first success; a failed try's error is dropped, except that of the data key, which comes last.
 */
#include "core/tasks/shared_attachment.hpp"

#include "crypto/sealed_blob.hpp"

namespace korvella::core::tasks {

Result<SecretBytes> open_shared_attachment(std::span<const sharing::ResourceKeyring> rings,
                                           std::optional<ByteView> current_key, ByteView dek,
                                           DataKeyFallback fallback, std::string_view binding,
                                           ByteView blob) {
  for (const auto& ring : rings) {
    if (ring.empty()) continue;
    if (auto bytes = crypto::open_sealed_blob_by_epoch(blob, ring, binding)) return std::move(*bytes);
  }
  if (current_key) {
    if (auto bytes = crypto::open_sealed_blob(blob, *current_key, binding)) return std::move(*bytes);
  }
  if (fallback == DataKeyFallback::allowed) {
    // With the fallback refused this block is skipped, so a blob only the data key opens ends in
    // the refusal below.
    auto bytes = crypto::open_sealed_blob(blob, dek, binding);
    if (!bytes) return std::unexpected(CliError(std::move(bytes).error()));
    return std::move(*bytes);
  }
  return std::unexpected(CliError::refused("could not decrypt shared attachment with the resource key"));
}

}  // namespace korvella::core::tasks
