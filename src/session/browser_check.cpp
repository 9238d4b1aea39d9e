#include "session/browser_check.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/try.hpp"
#include "crypto/base64.hpp"
#include "crypto/random.hpp"
#include "session/callback_answer.hpp"
#include "session/callback_listener.hpp"
#include "session/challenge_url.hpp"
#include "session/console_input.hpp"
#include "session/environment.hpp"

extern char** environ;

namespace korvella::session::challenge {
namespace {

constexpr std::string_view k_opener = "xdg-open";

// A failed accept (out of descriptors, say) is retried after this pause rather
// than at once, so a persistent failure does not spin until the deadline.
constexpr std::chrono::milliseconds k_accept_retry_pause{50};

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::optional<std::string> token_from_environment() {
  const auto value = environment_text(k_env_challenge_token);
  if (!value) return std::nullopt;
  const std::string_view token = trim_white_space(*value);
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

Result<std::string> new_state() {
  std::array<std::uint8_t, k_state_bytes> bytes{};
  if (auto drawn = crypto::fill_random(bytes); !drawn)
    return std::unexpected(CliError::config("could not generate a challenge state: " + drawn.error()));
  return crypto::encode_base64_url(bytes);
}

// Serves one connection; the token when it delivered one.
std::optional<std::string> serve(CallbackConnection& connection, std::string_view state,
                                 std::string_view page_origin) {
  auto request = read_callback_request(
      [&connection](std::span<char> out) { return connection.read_some(out); });
  const CallbackAnswer answer = request ? answer_callback(*request, state) : answer_bad_request();
  const std::optional<std::string> origin = request && answer.echo_origin ? request->origin : std::nullopt;
  connection.write_and_finish(response_text(answer.status, answer.reason, origin, answer.preflight, page_origin));
  return answer.token;
}

std::optional<std::string> wait_for_callback(CallbackListener& listener, std::string_view state,
                                             std::string_view page_origin, Clock::time_point deadline) {
  for (;;) {
    auto accepted = listener.accept_until(deadline);
    switch (accepted.outcome) {
      case CallbackListener::Wait::timed_out: return std::nullopt;
      case CallbackListener::Wait::failed: std::this_thread::sleep_for(k_accept_retry_pause); continue;
      case CallbackListener::Wait::connection: break;
    }
    if (auto token = serve(*accepted.connection, state, page_origin)) return token;
  }
}

Result<std::string> typed_code() {
  write_stderr("No response from the browser. Copy the code shown on the challenge page.\n");
  auto code = prompt_line("Challenge code: ");
  if (!code) return std::unexpected(std::move(code).error());
  if (code->empty()) return std::unexpected(CliError::config("no challenge code provided; login cannot continue"));
  return std::move(*code);
}

// The environment of the opener: everything but the secrets of this run.
std::vector<char*> opener_environment() {
  std::vector<char*> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (name == k_env_password || name == k_env_challenge_token) continue;
    kept.push_back(*entry);
  }
  kept.push_back(nullptr);
  return kept;
}

}  // namespace

std::string callback_address(std::string_view challenge_url, std::uint16_t port, std::string_view state) {
  const std::size_t hash = challenge_url.find('#');
  const std::string_view before_fragment = challenge_url.substr(0, hash);
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view{} : challenge_url.substr(hash);
  const char joiner = before_fragment.find('?') == std::string_view::npos ? '?' : '&';
  return fmt::format("{}{}port={}&state={}{}", before_fragment, joiner, port, state, fragment);
}

void open_browser(std::string_view address) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program(k_opener);
  std::string argument(address);
  std::array<char*, 3> argv{program.data(), argument.data(), nullptr};
  std::vector<char*> envp = opener_environment();
  pid_t child = 0;
  // Not waited for: the opener hands the address to the browser and exits on
  // its own; a failure to start leaves the printed address.
  (void)posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
}

Result<std::string> run_browser_check(std::string challenge_url) {
  if (auto token = token_from_environment()) return std::move(*token);
  if (!stdin_is_terminal()) {
    return std::unexpected(CliError::config(fmt::format(
        "this API requires a one-time browser human-check before a fresh login, and there is no terminal here to "
        "run it. Either run `korvella auth login` interactively on this machine, or open {} in a browser, copy the "
        "code it shows, and set {} before retrying",
        challenge_url, k_env_challenge_token)));
  }
  TRY_ASSIGN(CallbackListener listener, CallbackListener::open());
  TRY_ASSIGN(const std::string state, new_state());
  const std::string address = callback_address(challenge_url, listener.port(), state);
  write_stderr("A one-time human check is needed to log in. Opening your browser\u2026\n");
  write_stderr(fmt::format("If it does not open, visit: {}\n", address));
  open_browser(address);

  const Clock::time_point deadline = Clock::now() + k_callback_wait;
  if (auto token = wait_for_callback(listener, state, origin_of_challenge_url(challenge_url), deadline))
    return std::move(*token);
  return typed_code();
}

}  // namespace korvella::session::challenge
