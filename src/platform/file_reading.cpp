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

}  // namespace

SysResult<RegularFile> RegularFile::open(const std::filesystem::path& path) {
  // Non-blocking, so that opening a FIFO without a writer returns at once and
  // the type check below can refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::unexpected(system_error("open " + path.string(), errno));
  RegularFile file(fd, path, 0);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(system_error("stat " + path.string(), errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(SystemError{path.string() + ": not a regular file", "not a regular file"});
  file.m_size = static_cast<std::size_t>(info.st_size);
  return file;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)), m_size(other.m_size) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
    m_size = other.m_size;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (m_fd >= 0) ::close(m_fd);
}

SysResult<std::filesystem::path> RegularFile::real_path() const {
  const std::string link = "/proc/self/fd/" + std::to_string(m_fd);
  std::string target(4096, '\0');
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length < 0) return std::unexpected(system_error("resolve " + m_path.string(), errno));
  if (static_cast<std::size_t>(length) == target.size())
    return std::unexpected(SystemError{"resolve " + m_path.string() + ": the path is too long"});
  target.resize(static_cast<std::size_t>(length));
  return std::filesystem::path(std::move(target));
}

SysResult<SecretBytes> RegularFile::read_all() {
  SecretBytes bytes;
  bytes.reserve(m_size + 1);
  for (;;) {
    const std::size_t used = bytes.size();
    bytes.resize(used + k_read_chunk);
    const ssize_t got = ::read(m_fd, bytes.data() + used, k_read_chunk);
    if (got < 0 && errno == EINTR) {
      bytes.resize(used);
      continue;
    }
    if (got < 0) {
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
