#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"

// The small text files of the configuration folder in which this device
// remembers what it learnt about peers and shared resources, each file for one
// purpose: one entry a line, its fields separated by spaces, lines that begin
// with "#" explaining the file to whoever opens it. A file is written
// owner-only and replaced whole, so a reader never sees half of it.
namespace korvella::core::sharing {

using StateEntry = std::vector<std::string>;

// Whether an id the service gave may begin an entry: ids are written into a
// line of their own, and a space or a line break in one could forge another
// entry. Letters, digits, "-" and "_", at most 128.
bool is_state_id(std::string_view id);

// The entries of the file, comment and blank lines left out; none when the
// file does not exist. A file that exists but cannot be read is an error that
// names it: what it remembers must not be passed over silently.
[[nodiscard]] Result<std::vector<StateEntry>> read_state_entries(const std::filesystem::path& path);

// Replaces the file with `comment` (each of its lines written after "# ") and
// the entries, making the folder owner-only when it does not exist yet.
[[nodiscard]] Result<void> write_state_entries(const std::filesystem::path& path, std::string_view comment,
                                               std::span<const StateEntry> entries);

}  // namespace korvella::core::sharing
