/*
 * Opens a folder and ties its descriptor to the lifetime of one object. Moving passes the
 * descriptor on and leaves -1 behind, which the destructor and the assignment take as nothing to
 * close.
 */
#include "platform/directory.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace korvella::platform {

SysResult<Directory> Directory::open(const std::filesystem::path& path) {
  // The parent path of a bare file name is empty, which open would reject, so it stands for the
  // current folder.
  const std::filesystem::path& opened = path.empty() ? std::filesystem::path(".") : path;
  const int fd = ::open(opened.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(system_error("open " + path.string(), errno));
  return Directory(fd, path);
}

Directory::Directory(Directory&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
  }
  return *this;
}

Directory::~Directory() {
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace korvella::platform
