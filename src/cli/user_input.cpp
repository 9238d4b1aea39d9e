#include "cli/user_input.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cli/stdin_reader.hpp"
#include "cli/utf8_reading.hpp"
#include "core/unicode_text.hpp"

namespace korvella::cli {
namespace {

class ProcessUserInput final : public UserInput {
 public:
  bool stdin_is_terminal() override { return ::isatty(STDIN_FILENO) == 1; }

  void prompt(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }

  // Byte by byte, so nothing past the line is taken from standard input.
  std::expected<crypto::SecretString, std::string> read_line() override {
    crypto::SecretString line;
    for (;;) {
      char c = 0;
      const ssize_t got = ::read(STDIN_FILENO, &c, 1);
      if (got < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(system_error_text(errno));
      }
      if (got == 0) break;
      line.push_back(c);
      if (c == '\n') break;
    }
    if (!core::is_valid_utf8(line.view())) return std::unexpected(std::string(k_invalid_utf8_text));
    return line;
  }

  Result<std::optional<crypto::SecretString>> read_piped_input() override { return read_stdin_with_timeout(); }
};

}  // namespace

UserInput& process_user_input() {
  static ProcessUserInput input;
  return input;
}

}  // namespace korvella::cli
