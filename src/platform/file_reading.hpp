#pragma once

#include <filesystem>

#include "base/secret.hpp"
#include "platform/file_identity.hpp"
#include "platform/system_error.hpp"

namespace korvella::platform {

// A regular file opened for reading (a link to one is followed). Anything else
// is refused without reading, and what the path shows to be no regular file
// without opening it: a FIFO or a terminal would block or never end, and a
// device could yield endless or unrelated data (or act on being opened).
class RegularFile {
 public:
  static SysResult<RegularFile> open(const std::filesystem::path& path);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  // Where the opened file lies, every link resolved: read back from the open
  // descriptor, so a link changed after the open cannot point elsewhere.
  [[nodiscard]] SysResult<std::filesystem::path> real_path() const;
  // Which file is open, whatever name led to it.
  FileIdentity identity() const { return m_identity; }

  // The whole content. The bytes are usually plaintext about to be sealed, so
  // they wipe themselves.
  [[nodiscard]] SysResult<SecretBytes> read_all();

 private:
  RegularFile(int fd, std::filesystem::path path) : m_fd(fd), m_path(std::move(path)) {}
  int m_fd = -1;
  std::filesystem::path m_path;  // as given, for messages
  std::size_t m_size = 0;        // at the open; only a hint for the room to read into
  FileIdentity m_identity;
};

// The whole content of a regular file, as RegularFile reads it.
[[nodiscard]] SysResult<SecretBytes> read_regular_file(const std::filesystem::path& path);

}  // namespace korvella::platform
