#pragma once

#include <filesystem>

#include "base/secret.hpp"
#include "platform/system_error.hpp"

namespace korvella::platform {

// The whole content of a regular file (a link to one is followed). Anything
// else is refused without reading: a FIFO or a terminal would block or never
// end, and a device could yield endless or unrelated data. The bytes are
// usually plaintext about to be sealed, so they wipe themselves.
[[nodiscard]] SysResult<SecretBytes> read_regular_file(const std::filesystem::path& path);

}  // namespace korvella::platform
