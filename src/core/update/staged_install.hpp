#pragma once

#include <filesystem>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"

namespace korvella::core::update {

// Installs both programs of a verified release archive into `install_dir`. They
// are unpacked into a new owner-only folder ".korvella-update-XXXXXX" beside the
// installed ones, given the permissions of the files they replace (0755 for a
// program not yet there), then swapped in together: each old program is kept
// under ".{name}.old-{pid}" until both are in, and put back when the second
// cannot be, so the two programs never come from different releases. A running
// program may be replaced; it keeps its old file until it ends. The staging
// folder is removed whatever happens; every failure is a Config error, and after
// one the installed programs are as they were.
[[nodiscard]] Result<void> install_release_binaries(ByteView archive, std::string_view archive_name,
                                                    const std::filesystem::path& install_dir);

}  // namespace korvella::core::update
