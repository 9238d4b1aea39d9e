#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/sharing/keyrings.hpp"

namespace korvella::core::tasks {

// Whether the account data key may open an attachment: only for content the
// account sealed itself, never for a shared task's, where a blob under the
// data key would be one no member could have written.
enum class DataKeyFallback { refused, allowed };

// The opened bytes of one sealed attachment blob: each non-empty ring in turn
// (the blob's epoch picks the key), then the current key, then the data key
// when allowed, whose failure is reported as it is. Without any of these the
// answer is the refusal "could not decrypt shared attachment with the resource
// key".
[[nodiscard]] Result<SecretBytes> open_shared_attachment(std::span<const sharing::ResourceKeyring> rings,
                                                         std::optional<ByteView> current_key, ByteView dek,
                                                         DataKeyFallback fallback, std::string_view binding,
                                                         ByteView blob);

}  // namespace korvella::core::tasks
