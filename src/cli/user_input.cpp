/*
 * Answers the input interface from the process's real standard input and console. Each call is
 * handed straight to a platform function or to the timed stdin reader, and nothing is kept between
 * calls.
 */
#include "cli/user_input.hpp"

#include <unistd.h>

#include "cli/stdin_reader.hpp"
#include "platform/console.hpp"
#include "platform/utf8_reading.hpp"

namespace korvella::cli {
namespace {

class ProcessUserInput final : public UserInput {
 public:
  bool stdin_is_terminal() override { return platform::stdin_is_terminal(); }

  void prompt(std::string_view text) override { platform::write_prompt(text); }

  std::expected<SecretString, std::string> read_line() override {
    return platform::read_utf8_line(STDIN_FILENO);
  }

  Result<std::optional<SecretString>> read_piped_input() override { return read_stdin_with_timeout(); }
};

}  // namespace

UserInput& process_user_input() {
  // Made on first use, one object for all callers.
  static ProcessUserInput input;
  return input;
}

}  // namespace korvella::cli
