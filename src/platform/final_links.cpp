#include "platform/final_links.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace korvella::platform {
namespace {

// The system's own limit on links followed in one path (ELOOP beyond it).
constexpr std::size_t k_most_links = 40;

// The folders where this process's descriptors show as links, before the
// links to them (/proc/self, /dev/fd) are resolved.
constexpr std::string_view k_descriptor_folders[] = {"/proc/self/fd", "/proc/thread-self/fd"};

std::optional<std::filesystem::path> resolved_folder(const std::filesystem::path& folder) {
  const std::filesystem::path named = folder.empty() ? std::filesystem::path(".") : folder;
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(named.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

// The descriptor a link in this process's descriptor folder stands for. The
// folder is compared once resolved, so /dev/fd/1 and /proc/<pid>/fd/1 count
// as much as /proc/self/fd/1.
std::optional<int> own_descriptor_at(const std::filesystem::path& link) {
  const std::string name = link.filename().native();
  int descriptor = -1;
  const auto [end, failed] = std::from_chars(name.data(), name.data() + name.size(), descriptor);
  if (name.empty() || failed != std::errc() || end != name.data() + name.size() || descriptor < 0)
    return std::nullopt;
  const auto folder = resolved_folder(link.parent_path());
  if (!folder) return std::nullopt;
  const bool own = std::ranges::any_of(k_descriptor_folders, [&](std::string_view descriptors) {
    return resolved_folder(std::filesystem::path(descriptors)) == folder;
  });
  return own ? std::optional<int>(descriptor) : std::nullopt;
}

FileIdentity identity_seen(const struct stat& info) { return FileIdentity{info.st_dev, info.st_ino}; }

}  // namespace

SysResult<PathEnd> follow_final_links(const std::filesystem::path& path) {
  PathEnd end;
  end.path = path;
  while (true) {
    struct stat info {};
    if (::lstat(end.path.c_str(), &info) != 0) {
      const int error_number = errno;
      if (end.links.empty() || error_number == ENOENT || error_number == ENOTDIR) return end;
      return std::unexpected(system_error("stat " + end.path.string(), error_number));
    }
    if (!S_ISLNK(info.st_mode)) {
      end.seen = SeenFile{info.st_mode, info.st_uid, identity_seen(info)};
      return end;
    }
    if (end.links.size() == k_most_links)
      return std::unexpected(system_error("open " + path.string(), ELOOP));
    // A descriptor's entry belongs to the process and is made by the system
    // as it is looked up, its identity not lasting: nothing to judge or to
    // check again.
    end.descriptor = own_descriptor_at(end.path);
    if (end.descriptor) return end;
    end.links.push_back(FollowedLink{end.path, identity_seen(info), info.st_uid});
    std::error_code failed;
    const std::filesystem::path target = std::filesystem::read_symlink(end.path, failed);
    if (failed) return std::unexpected(system_error("read link " + end.path.string(), failed.value()));
    end.path = end.path.parent_path() / target;
  }
}

bool links_unchanged(const PathEnd& end) {
  return std::ranges::all_of(end.links, [](const FollowedLink& link) {
    struct stat info {};
    return ::lstat(link.path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
           identity_seen(info) == link.identity;
  });
}

}  // namespace korvella::platform
