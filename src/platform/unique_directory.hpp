#pragma once

#include <filesystem>
#include <string_view>

#include "platform/system_error.hpp"

namespace korvella::platform {

// A new, owner-only (0700) directory in `parent`, named `prefix` followed by six
// random letters and digits; a name that is taken is never reused. Failures
// carry the system's text alone.
SysResult<std::filesystem::path> create_unique_directory(const std::filesystem::path& parent,
                                                         std::string_view prefix);

// Removes the directory with everything in it, never following a link inside
// it; whatever cannot be removed stays.
void remove_directory_tree(const std::filesystem::path& directory);

}  // namespace korvella::platform
