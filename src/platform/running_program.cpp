#include "platform/running_program.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace korvella::platform {

SysResult<std::filesystem::path> current_executable() {
  // readlink does not say whether the buffer was large enough: grow it until
  // the answer leaves room to spare.
  for (std::size_t size = 256; size <= (std::size_t{1} << 20); size *= 2) {
    std::string buffer(size, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::unexpected(SystemError{system_error_text(errno)});
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return std::filesystem::path(buffer);
    }
  }
  return std::unexpected(SystemError{system_error_text(ENAMETOOLONG)});
}

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace korvella::platform
