#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"

namespace korvella::core {

// The file name sealed into an attachment's content: the last normal component
// of the path (trailing separators ignored), unchanged. Fails when there is none
// (empty path, root only, a final ".."), or it is not text, or it is blank.
// Looks only at the path, never at the file system.
[[nodiscard]] Result<std::string> attachment_file_name(const std::filesystem::path& path);

// The media type sent with an upload, from the file name's extension (ASCII
// case ignored); nothing for an extension not in the table, or none at all.
std::optional<std::string_view> content_type_for_extension(const std::filesystem::path& path);

}  // namespace korvella::core
