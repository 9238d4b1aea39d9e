#pragma once

#include <filesystem>

#include "platform/file_identity.hpp"
#include "platform/system_error.hpp"

namespace korvella::platform {

// A folder held open to make files in. It is the folder its path led to when
// it was opened (links followed): a link or folder swapped in afterwards
// cannot move a file made through it anywhere else, and where it lies can be
// judged once, before anything is written.
class Directory {
 public:
  // Fails with the system's error for "open {path}", ENOTDIR for anything but a folder.
  static SysResult<Directory> open(const std::filesystem::path& path);

  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  int fd() const { return m_fd; }
  // The path it was opened by, for messages.
  const std::filesystem::path& path() const { return m_path; }
  [[nodiscard]] SysResult<std::filesystem::path> real_path() const { return real_path_of(m_fd, m_path); }
  [[nodiscard]] SysResult<FileIdentity> identity() const { return identity_of(m_fd, m_path); }

 private:
  Directory(int fd, std::filesystem::path path) : m_fd(fd), m_path(std::move(path)) {}
  int m_fd = -1;
  std::filesystem::path m_path;
};

}  // namespace korvella::platform
