#include "mcp/tools/host_paths.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "platform/config_dir.hpp"

namespace korvella::mcp::tools {
namespace {

namespace fs = std::filesystem;

// The system's live state: process environments and memory, kernel settings,
// devices that never end or block.
constexpr std::string_view k_system_folders[] = {"/proc", "/sys", "/dev"};

// The folder as the real paths of opened files spell it: links resolved as far
// as it exists, without a trailing separator.
fs::path real_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::path real = fs::weakly_canonical(folder, ignored);
  if (real.empty()) real = fs::absolute(folder, ignored).lexically_normal();
  if (!real.has_filename() && real.has_relative_path()) real = real.parent_path();
  return real;
}

bool lies_inside(const fs::path& path, const fs::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

std::vector<fs::path> fenced_folders() {
  std::vector<fs::path> folders;
  if (const auto config = platform::config_dir()) folders.push_back(real_folder(*config));
  for (const std::string_view folder : k_system_folders) folders.push_back(real_folder(fs::path(folder)));
  return folders;
}

}  // namespace

std::optional<std::string> unreadable_reason(const fs::path& real_path) {
  for (const fs::path& folder : fenced_folders()) {
    if (!folder.empty() && lies_inside(real_path, folder))
      return fmt::format("{} lies inside {}, which the MCP tools do not read", real_path.string(),
                         folder.string());
  }
  return std::nullopt;
}

bool path_taken(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

}  // namespace korvella::mcp::tools
