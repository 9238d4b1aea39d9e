#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/own_folder.hpp"

namespace korvella::platform {

// The configuration folder refused for what others could do to it or with
// it, in the words of a configuration error (exit 6): a shared sticky folder,
// or a folder under a directory another user could change. None for any other
// fault, which each caller words for what it keeps there.
std::optional<std::string> config_folder_refusal(const std::filesystem::path& folder,
                                                 const FolderError& error);

}  // namespace korvella::platform
