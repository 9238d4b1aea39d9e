/*
 * Tells which file an open descriptor or a name reaches, as a device and inode pair, and where an
 * open file lies. The two descriptor functions use the caller's path for the error text alone,
 * never to find the file. The folder walk has no error to return: it gives back the pairs it could
 * gather, the folder's own first.
 */
#include "platform/file_identity.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace korvella::platform {

SysResult<FileIdentity> identity_of(int fd, const std::filesystem::path& shown) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(system_error("stat " + shown.string(), errno));
  return FileIdentity{info.st_dev, info.st_ino};
}

SysResult<std::filesystem::path> real_path_of(int fd, const std::filesystem::path& shown) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(4096, '\0');
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length < 0) return std::unexpected(system_error("resolve " + shown.string(), errno));
  // readlink cuts a long target without an error, so a result that fills all 4096 bytes may be
  // incomplete and is refused; 4095 bytes is the longest accepted.
  if (static_cast<std::size_t>(length) == target.size())
    return std::unexpected(SystemError{"resolve " + shown.string() + ": the path is too long"});
  target.resize(static_cast<std::size_t>(length));
  return std::filesystem::path(std::move(target));
}

std::vector<std::pair<FileIdentity, std::filesystem::path>> identities_under(
    const std::filesystem::path& folder) {
  std::vector<std::pair<FileIdentity, std::filesystem::path>> found;
  auto add = [&](const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) found.emplace_back(FileIdentity{info.st_dev, info.st_ino}, path);
  };
  add(folder);
  std::error_code failed;
  std::filesystem::recursive_directory_iterator it(
      folder, std::filesystem::directory_options::skip_permission_denied, failed);
  for (; !failed && it != std::filesystem::recursive_directory_iterator(); it.increment(failed))
    add(it->path());
  return found;
}

}  // namespace korvella::platform
