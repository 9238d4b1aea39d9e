#include "platform/folder_parents.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <set>
#include <system_error>

#include "platform/group_members.hpp"

namespace korvella::platform {
namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows in one lookup before it gives up.
constexpr int k_max_links = 40;

std::optional<std::string> why_unsafe(const struct stat& st) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return fmt::format("belongs to uid {}, neither you nor root", st.st_uid);
  // A sticky directory lets nobody but an entry's owner rename it.
  if ((st.st_mode & S_ISVTX) != 0) return std::nullopt;
  if ((st.st_mode & S_IWOTH) != 0) return std::string("can be written by others and is not sticky");
  if ((st.st_mode & S_IWGRP) != 0) return group_open_to_others(st.st_gid, st.st_uid);
  return std::nullopt;
}

void push_front_parts(std::deque<std::string>& todo, const fs::path& path) {
  std::deque<std::string> parts;
  for (const auto& part : path.relative_path()) parts.push_back(part.string());
  todo.insert(todo.begin(), parts.begin(), parts.end());
}

SysResult<std::string> link_target(const fs::path& link) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length < 0) return std::unexpected(system_error("read the link " + link.string(), errno));
  if (static_cast<std::size_t>(length) >= target.size())
    return std::unexpected(system_error("read the link " + link.string(), ENAMETOOLONG));
  target.resize(static_cast<std::size_t>(length));
  return target;
}

}  // namespace

SysResult<FolderPlace> judge_folder_place(const fs::path& folder) {
  std::error_code error;
  const fs::path absolute = fs::absolute(folder, error);
  if (error) return std::unexpected(system_error("resolve " + folder.string(), error.value()));
  std::deque<std::string> todo;
  push_front_parts(todo, absolute);
  fs::path current = "/";
  std::set<fs::path> judged;
  int links = 0;
  while (!todo.empty()) {
    const std::string name = std::move(todo.front());
    todo.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      current = current.parent_path();
      continue;
    }
    // `current` holds no link: the name is looked up in it, so whoever may
    // change it decides what the name stands for.
    if (judged.insert(current).second) {
      struct stat st {};
      if (::stat(current.c_str(), &st) != 0)
        return std::unexpected(system_error("stat " + current.string(), errno));
      if (auto why = why_unsafe(st)) return FolderPlace{std::nullopt, UnsafeParent{current, std::move(*why)}};
    }
    const fs::path next = current / name;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      // The rest is to be made, or the path leads through a file: opening
      // it says which.
      if (errno == ENOENT || errno == ENOTDIR) return FolderPlace{};
      return std::unexpected(system_error("stat " + next.string(), errno));
    }
    if (S_ISLNK(st.st_mode)) {
      // A sticky directory keeps others from renaming an entry, not its owner
      // from pointing a link of theirs elsewhere.
      if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        return FolderPlace{
            std::nullopt,
            UnsafeParent{next, fmt::format("is a link of uid {}, neither yours nor root's", st.st_uid)}};
      }
      if (++links > k_max_links) return std::unexpected(system_error("resolve " + folder.string(), ELOOP));
      auto target = link_target(next);
      if (!target) return std::unexpected(std::move(target).error());
      const fs::path target_path(*target);
      if (target_path.is_absolute()) current = "/";
      push_front_parts(todo, target_path);
      continue;
    }
    current = next;
  }
  return FolderPlace{current, std::nullopt};
}

}  // namespace korvella::platform
