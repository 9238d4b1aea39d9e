#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"

namespace korvella::core::update {

// The two programs of a release, in the order in which they are installed.
inline constexpr std::array<std::string_view, 2> k_release_binaries = {"korvella", "korvella-mcp"};

// The most an archive may unpack to, all entries together (their declared sizes
// and the bytes actually written): two programs with room to grow, and far
// below what a compressed bomb would make of a disk.
inline constexpr std::uint64_t k_max_unpacked_bytes = std::uint64_t{1} << 30;

// The names written, in byte order.
using StagedNames = std::set<std::string, std::less<>>;

// Writes the release programs that the archive carries into `staging_dir`: a
// ".tar.gz" (gzip-compressed tar) or a ".zip" archive, told apart by the end of
// `archive_name`. An entry counts by the last component of its name ("/" and
// "\" both separate): a regular file named exactly like one of the programs is
// written under that plain name, never into a folder and never outside the
// staging directory; folders, links and every other name are skipped. Files are
// created new, never through a link; a later entry of the same name replaces
// the earlier one. Every failure is a Config error and ends the extraction; what
// was written stays for the caller to remove.
[[nodiscard]] Result<StagedNames> extract_release_archive(
    ByteView archive, std::string_view archive_name, const std::filesystem::path& staging_dir,
    std::uint64_t max_unpacked_bytes = k_max_unpacked_bytes);

}  // namespace korvella::core::update
