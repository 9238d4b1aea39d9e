/*
 * Decides whether the MCP file tools may touch a path, and opens the folder in which a new file is
 * to be made. HostPathRules::for_call fetches the host's roots, and the constructor resolves them
 * and the configuration folders once, so later checks compare real paths with real paths. Reads go
 * through read_refusal and new files through write_refusal, and both judge a handle that is
 * already open, first by path and then by identity. The HostTarget handed back keeps the judged
 * folder open.
 */
#include "mcp/tools/host_paths.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "platform/config_dir.hpp"
#include "platform/environment.hpp"

namespace korvella::mcp::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_never_touched = "which the MCP file tools never touch";

// The system's live state: process environments and memory, kernel settings,
// devices that never end or block.
constexpr std::string_view k_system_folders[] = {"/proc", "/sys", "/dev"};

// The folder as the real paths of opened files spell it: links resolved as far
// as it exists, without a trailing separator.
fs::path real_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::path real = fs::weakly_canonical(folder, ignored);
  if (real.empty()) real = fs::absolute(folder, ignored).lexically_normal();
  // "/srv/data/" ends in an empty component, which lies_inside would compare as one more name, so
  // it becomes "/srv/data". The root "/" has no relative part and stays as it is.
  if (!real.has_filename() && real.has_relative_path()) real = real.parent_path();
  return real;
}

// Compares whole components, so "/a/bc" is not inside "/a/b", while a folder counts as inside
// itself. Both paths must already be resolved, because ".." is compared like a plain name.
bool lies_inside(const fs::path& path, const fs::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

// The component of `path` below `base` that begins with "." (a hidden file
// or folder), if any.
std::optional<std::string> hidden_component(const fs::path& path, const fs::path& base) {
  // Skips as many components as `base` has without comparing them, so `path` must lie under
  // `base`. With base "/home/u", the path "/home/u/.x/f" skips "/", "home" and "u" and yields
  // ".x".
  auto it = path.begin();
  for (auto b = base.begin(); b != base.end() && it != path.end(); ++b) ++it;
  for (; it != path.end(); ++it) {
    const std::string& component = it->native();
    if (!component.empty() && component.front() == '.') return component;
  }
  return std::nullopt;
}

std::vector<fs::path> this_programs_config_folders() {
  std::vector<fs::path> folders;
  for (const auto& folder : {platform::config_dir(), platform::default_config_dir(platform::process_env())}) {
    if (!folder) continue;
    fs::path real = real_folder(*folder);
    // Duplicates are found after resolving, so when the folder in use is also the default one,
    // identity_refusal walks it once.
    if (std::find(folders.begin(), folders.end(), real) == folders.end()) folders.push_back(std::move(real));
  }
  return folders;
}

std::expected<platform::Directory, platform::SystemError> open_folder_of(const fs::path& path) {
  auto folder = platform::Directory::open(path.parent_path());
  if (!folder) {
    std::string reason = std::move(folder.error().reason);
    return std::unexpected(
        platform::SystemError{fmt::format("create {}: {}", path.string(), reason), reason});
  }
  return std::move(*folder);
}

// Judges the target; a name that something holds already is refused too.
std::expected<HostTarget, platform::SystemError> judged_target(const HostPathRules& rules, HostTarget target,
                                                               const fs::path& shown) {
  // The rules come before the existence check, so a forbidden folder is answered with its refusal
  // and not with whether the name exists there.
  if (auto refusal = rules.write_refusal(target.folder, target.name))
    return std::unexpected(platform::SystemError{*refusal, *refusal});
  if (target.name) {
    struct stat info {};
    // The name is looked up in the open folder, not through the path again. AT_SYMLINK_NOFOLLOW
    // makes a link count as existing even when its target is missing.
    if (::fstatat(target.folder.fd(), target.name->c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      std::string reason = fmt::format("it already exists ({})", k_never_replaced);
      return std::unexpected(platform::SystemError{
          fmt::format("{} already exists ({})", shown.string(), k_never_replaced), reason});
    }
  }
  return target;
}

}  // namespace

std::expected<HostPathRules, std::string> HostPathRules::for_call(McpServer& server) {
  auto roots = server.host_roots().in_force();
  if (!roots) return std::unexpected(std::move(roots).error());
  // Left unset, the list switches the root rule off; set but empty, it makes path_refusal refuse
  // every path.
  std::optional<std::vector<fs::path>> folders;
  if (roots->declared) folders = std::move(roots->folders);
  return HostPathRules(std::move(folders));
}

HostPathRules::HostPathRules(std::optional<std::vector<fs::path>> roots)
    : m_config_folders(this_programs_config_folders()) {
  if (!roots) return;
  m_roots.emplace();
  for (const fs::path& root : *roots) m_roots->push_back(real_folder(root));
}

std::optional<std::string> HostPathRules::path_refusal(const fs::path& real) const {
  for (const fs::path& folder : m_config_folders) {
    if (lies_inside(real, folder))
      return fmt::format("{} lies inside the configuration folder {}, {}", real.string(), folder.string(),
                         k_never_touched);
  }
  for (const std::string_view system : k_system_folders) {
    if (lies_inside(real, fs::path(system)))
      return fmt::format("{} lies inside {}, {}", real.string(), system, k_never_touched);
  }
  // A root the host declared under a hidden folder still serves: only the
  // components below the deepest root that holds the path count.
  fs::path base = real.root_path();
  if (m_roots) {
    const fs::path* holder = nullptr;
    for (const fs::path& root : *m_roots) {
      // The root with more components wins. With roots "/w" and "/w/.n", the path "/w/.n/a" lies
      // in both; three components beat two, so only "a" is tested for a leading dot. Measured from
      // "/w", the ".n" would be refused.
      if (lies_inside(real, root) && (holder == nullptr || std::distance(root.begin(), root.end()) >
                                                               std::distance(holder->begin(), holder->end())))
        holder = &root;
    }
    if (holder == nullptr)
      return fmt::format("{} lies outside the roots the MCP host declared{}", real.string(),
                         m_roots->empty() ? " (it declared no file:// root)" : "");
    base = *holder;
  }
  if (auto hidden = hidden_component(real, base))
    return fmt::format(
        "{} has the hidden component \"{}\", and the MCP file tools never touch a hidden file or "
        "folder",
        real.string(), *hidden);
  return std::nullopt;
}

// A configuration folder's file reached under another name: a hard link of a
// credential entry, or a bind mount of the folder.
std::optional<std::string> HostPathRules::identity_refusal(const platform::FileIdentity& identity,
                                                           const fs::path& real) const {
  // path_refusal cannot catch such an alias, because its path lies elsewhere, so identities are
  // compared. `real` serves only the message.
  for (const fs::path& folder : m_config_folders) {
    for (const auto& [entry_identity, entry] : platform::identities_under(folder)) {
      if (entry_identity == identity)
        return fmt::format("{} is {} of the configuration folder {}, {}", real.string(), entry.string(),
                           folder.string(), k_never_touched);
    }
  }
  return std::nullopt;
}

std::optional<std::string> HostPathRules::read_refusal(const platform::RegularFile& file) const {
  auto real = file.real_path();
  if (!real) return std::move(real).error().message;
  if (auto refusal = path_refusal(*real)) return refusal;
  return identity_refusal(file.identity(), *real);
}

std::optional<std::string> HostPathRules::write_refusal(const platform::Directory& folder,
                                                        std::optional<std::string_view> name) const {
  auto real = folder.real_path();
  if (!real) return std::move(real).error().message;
  // The new file has no identity yet, so its name enters only the path check, where a leading dot
  // is refused. The identity compared below is the folder's.
  if (auto refusal = path_refusal(name ? *real / *name : *real)) return refusal;
  auto identity = folder.identity();
  if (!identity) return std::move(identity).error().message;
  return identity_refusal(*identity, *real);
}

std::expected<HostTarget, platform::SystemError> open_new_file_target(const HostPathRules& rules,
                                                                      const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") {
    std::string reason = "it names no file";
    return std::unexpected(platform::SystemError{fmt::format("{}: {}", path.string(), reason), reason});
  }
  auto folder = open_folder_of(path);
  if (!folder) return std::unexpected(std::move(folder).error());
  return judged_target(rules, HostTarget{std::move(*folder), name}, path);
}

std::expected<HostTarget, platform::SystemError> open_download_target(const HostPathRules& rules,
                                                                      const fs::path& path) {
  // An opened folder is judged without a name, which also skips the existence check. When opening
  // fails for whatever reason, the path is taken as a new file's, and judged_target still refuses
  // a name that is already held.
  if (auto folder = platform::Directory::open(path))
    return judged_target(rules, HostTarget{std::move(*folder), {}}, path);
  return open_new_file_target(rules, path);
}

}  // namespace korvella::mcp::tools
