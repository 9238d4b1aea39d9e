#pragma once

#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"

namespace korvella::core::update {

// Whether the downloaded archive is the one the manifest names. The manifest's
// checksum is read leniently (blanks around it, either letter case) but must be
// 64 hexadecimal digits; a mismatch is refused and nothing is installed.
[[nodiscard]] Result<void> verify_artifact_sha256(ByteView archive, std::string_view manifest_sha256);

}  // namespace korvella::core::update
