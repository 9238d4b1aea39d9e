/*
 * Carries a newly created file from create through any number of writes to finish. finish gives up
 * the descriptor whether or not it succeeds, so it is the last call on the object. A failed step
 * leaves the file on disk.
 */
#include "platform/exclusive_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace korvella::platform {
namespace {

std::unexpected<SystemError> failure(int error_number) {
  return std::unexpected(SystemError{system_error_text(error_number)});
}

}  // namespace

SysResult<ExclusiveFile> ExclusiveFile::create(const std::filesystem::path& path, unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return failure(errno);
  return ExclusiveFile(fd);
}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

ExclusiveFile::~ExclusiveFile() {
  if (m_fd >= 0) ::close(m_fd);
}

SysResult<void> ExclusiveFile::write(ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(m_fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return failure(errno);
    // A short write is carried on from where it stopped: if 4 of 10 bytes were taken, the next
    // call sends 6 from offset 4.
    done += static_cast<std::size_t>(wrote);
  }
  return {};
}

SysResult<void> ExclusiveFile::finish() {
  // Taken out of the object first, so the destructor cannot close the same number again after it
  // may have been reused.
  const int fd = std::exchange(m_fd, -1);
  if (::fsync(fd) != 0) {
    // Saved because close can overwrite errno.
    const int error_number = errno;
    ::close(fd);
    return failure(error_number);
  }
  if (::close(fd) != 0) return failure(errno);
  return {};
}

}  // namespace korvella::platform
