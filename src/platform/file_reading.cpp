/*
 * Opens a path only when it leads to a regular file, and reads that file to its end. The type is
 * checked on the path before the open and again on the descriptor, whose fstat also gives the size
 * and identity. The object owns the descriptor: a move leaves -1 behind, which the destructor
 * skips. Reading advances the file offset and nothing rewinds it, so a second read_all starts
 * where the first ended.
 */
#include "platform/file_reading.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace korvella::platform {
namespace {

constexpr std::size_t k_read_chunk = 64 * 1024;

SystemError not_a_regular_file(const std::filesystem::path& path) {
  return SystemError{path.string() + ": not a regular file", "not a regular file"};
}

}  // namespace

SysResult<RegularFile> RegularFile::open(const std::filesystem::path& path) {
  struct stat info {};
  // A failed stat falls through, so that the open below reports the error.
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    return std::unexpected(not_a_regular_file(path));
  // Non-blocking, so that a FIFO put in the file's place meanwhile, without a
  // writer, opens at once and the check on the descriptor refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::unexpected(system_error("open " + path.string(), errno));
  // Owns the descriptor from here on, so the early returns below close it.
  RegularFile file(fd, path);
  if (::fstat(fd, &info) != 0) return std::unexpected(system_error("stat " + path.string(), errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(not_a_regular_file(path));
  file.m_size = static_cast<std::size_t>(info.st_size);
  file.m_identity = FileIdentity{info.st_dev, info.st_ino};
  return file;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_path(std::move(other.m_path)),
      m_size(other.m_size),
      m_identity(other.m_identity) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
    m_size = other.m_size;
    m_identity = other.m_identity;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (m_fd >= 0) ::close(m_fd);
}

SysResult<std::filesystem::path> RegularFile::real_path() const { return real_path_of(m_fd, m_path); }

SysResult<SecretBytes> RegularFile::read_all() {
  SecretBytes bytes;
  bytes.reserve(m_size + 1);
  for (;;) {
    const std::size_t used = bytes.size();
    // Grows by a full chunk, then trims to what arrived: a file of 100000 bytes typically comes as
    // 65536, 34464 and then 0, which ends the loop.
    bytes.resize(used + k_read_chunk);
    const ssize_t got = ::read(m_fd, bytes.data() + used, k_read_chunk);
    if (got < 0 && errno == EINTR) {
      bytes.resize(used);
      continue;
    }
    if (got < 0) {
      // Saved before the resize, which may change errno.
      const int error = errno;
      bytes.resize(used);
      return std::unexpected(system_error("read " + m_path.string(), error));
    }
    bytes.resize(used + static_cast<std::size_t>(got));
    if (got == 0) return bytes;
  }
}

SysResult<SecretBytes> read_regular_file(const std::filesystem::path& path) {
  auto file = RegularFile::open(path);
  if (!file) return std::unexpected(std::move(file).error());
  return file->read_all();
}

}  // namespace korvella::platform
