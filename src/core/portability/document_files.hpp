#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "base/cli_error.hpp"

// Export and backup files on disk. They hold a whole account, in plaintext or
// as ciphertext, so they are created owner-only; a path the user names is
// replaced through a temporary file beside it, synced, then renamed into
// place: a failed write (a full disk) leaves the file that was there whole.
namespace korvella::core::portability {

// Config "could not write {path}: {reason}" on failure.
[[nodiscard]] Result<void> write_document_file(const std::filesystem::path& path, std::string_view text);

// The file's JSON document: Config "could not read {path}: {reason}" when the
// file cannot be read or is not UTF-8, the reader's Json error when the text
// is not one JSON value.
[[nodiscard]] Result<nlohmann::json> read_document_file(const std::filesystem::path& path);

}  // namespace korvella::core::portability
