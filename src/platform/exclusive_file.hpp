#pragma once

#include <filesystem>

#include "base/secret.hpp"
#include "platform/system_error.hpp"

namespace korvella::platform {

// A file that this program creates itself and fills piece by piece. The path
// must not exist yet: an existing file, and a link planted in its place, make
// the creation fail instead of being written through. Failures carry the
// system's text alone; the caller names the file.
class ExclusiveFile {
 public:
  // Creates the file with the permission bits `mode` (before the umask).
  static SysResult<ExclusiveFile> create(const std::filesystem::path& path, unsigned mode);

  ExclusiveFile(ExclusiveFile&& other) noexcept;
  ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;
  // Closes a file that was not finished; what was written stays.
  ~ExclusiveFile();

  // Writes all of `bytes`, repeating a write the system interrupted.
  SysResult<void> write(ByteView bytes);
  // Syncs and closes: a late write error (a full disk) shows here.
  SysResult<void> finish();

 private:
  explicit ExclusiveFile(int fd) : m_fd(fd) {}
  int m_fd = -1;
};

}  // namespace korvella::platform
