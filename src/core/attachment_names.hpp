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

inline constexpr std::string_view k_default_download_name = "attachment.bin";

// Which last components made only of dots stand for no name: the command line
// takes "..." for a name, the MCP tool no name of dots alone.
enum class DotsOnlyNames {
  dot_segments_refused,  // "." and ".."
  all_refused,
};

// The name a downloaded attachment gets inside a directory. The name comes from
// sealed content that any member of a share may have written, so only its last
// component is kept ('/' and '\\' both separate, a leading drive is dropped),
// and a component that is empty, made of dots as `dots` says, or holds a control
// character, gives "attachment.bin" instead. Each leading dot of any other
// name becomes "_", so no peer's name is a hidden file (".bash_profile" lands
// as "_bash_profile").
std::string download_file_name(std::optional<std::string_view> sealed_name,
                               DotsOnlyNames dots = DotsOnlyNames::dot_segments_refused);

}  // namespace korvella::core
