#include "platform/file_reading.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvella::platform {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

constexpr std::size_t k_read_chunk = 64 * 1024;

}  // namespace

SysResult<SecretBytes> read_regular_file(const std::filesystem::path& path) {
  // Non-blocking, so that opening a FIFO without a writer returns at once and
  // the type check below can refuse it.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return std::unexpected(system_error("open " + path.string(), errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::unexpected(system_error("stat " + path.string(), errno));
  if (!S_ISREG(info.st_mode))
    return std::unexpected(SystemError{path.string() + ": not a regular file", "not a regular file"});

  SecretBytes bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
  for (;;) {
    const std::size_t used = bytes.size();
    bytes.resize(used + k_read_chunk);
    const ssize_t got = ::read(file.get(), bytes.data() + used, k_read_chunk);
    if (got < 0 && errno == EINTR) {
      bytes.resize(used);
      continue;
    }
    if (got < 0) {
      const int error = errno;
      bytes.resize(used);
      return std::unexpected(system_error("read " + path.string(), error));
    }
    bytes.resize(used + static_cast<std::size_t>(got));
    if (got == 0) return bytes;
  }
}

}  // namespace korvella::platform
