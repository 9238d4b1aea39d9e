/*
 * Reads a descriptor until its end, checks the bytes as UTF-8 and gives them back as a secret
 * string.
 */
#include "cli/utf8_reading.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "core/unicode_text.hpp"

namespace korvella::cli {

std::string system_error_text(int error_number) { return std::system_category().message(error_number); }

std::expected<crypto::SecretString, std::string> read_utf8_to_end(int fd) {
  std::vector<char, crypto::WipingAllocator<char>> buffer;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved first, because the wipe could change errno.
      const int error_number = errno;
      crypto::wipe(chunk, sizeof chunk);
      return std::unexpected(system_error_text(error_number));
    }
    if (got == 0) break;
    buffer.insert(buffer.end(), chunk, chunk + got);
  }
  crypto::wipe(chunk, sizeof chunk);
  const std::string_view text(buffer.data(), buffer.size());
  // Checked over the whole text, since a character of several bytes may be split between two
  // 4096-byte reads.
  if (!core::is_valid_utf8(text)) return std::unexpected(std::string(k_invalid_utf8_text));
  return crypto::SecretString(text);
}

}  // namespace korvella::cli
