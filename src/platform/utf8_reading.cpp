/*
 * Gathers descriptor input in a SecretString, retries reads interrupted by a signal, and checks
 * UTF-8 once at the end.
 */
#include "platform/utf8_reading.hpp"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/text.hpp"

namespace korvella::platform {

Utf8ReadResult read_utf8_to_end(int fd) {
  SecretString text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved first, since wiping might change errno.
      const int error_number = errno;
      wipe(chunk, sizeof chunk);
      return std::unexpected(system_error_text(error_number));
    }
    if (got == 0) break;
    text.append(std::string_view(chunk, static_cast<std::size_t>(got)));
  }
  wipe(chunk, sizeof chunk);
  // Checked on the whole text because a multi-byte character may straddle two chunks.
  if (!is_valid_utf8(text.view())) return std::unexpected(std::string(k_invalid_utf8_text));
  return text;
}

Utf8ReadResult read_utf8_line(int fd) {
  SecretString line;
  for (;;) {
    char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    // Input ending without a line break still yields its last line; an empty result means nothing
    // was left.
    if (got == 0) break;
    line.push_back(c);
    if (c == '\n') break;
  }
  if (!is_valid_utf8(line.view())) return std::unexpected(std::string(k_invalid_utf8_text));
  return line;
}

}  // namespace korvella::platform
