/*
 * Creates uniquely named directories and removes whole trees.
 */
#include "platform/unique_directory.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace korvella::platform {

SysResult<std::filesystem::path> create_unique_directory(const std::filesystem::path& parent,
                                                         std::string_view prefix) {
  // mkdtemp overwrites the six X characters in place, so it needs a writable string, which then
  // holds the final path.
  std::string name = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr) return std::unexpected(SystemError{system_error_text(errno)});
  return std::filesystem::path(name);
}

void remove_directory_tree(const std::filesystem::path& directory) {
  // Receives failures that would otherwise be thrown.
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

}  // namespace korvella::platform
