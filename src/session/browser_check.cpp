/*
 * Obtains the human-check token that a fresh login needs, trying the environment, then a browser
 * page that posts to a local listener, then a code typed at the terminal. The listener and a
 * random state come first, because both go into the address the browser is sent to. Each request
 * that arrives is turned into a response and perhaps a token, and serving ends with a token or at
 * the deadline. Messages go to standard error, which leaves standard output to the command's own
 * results.
 */
#include "session/browser_check.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdio>

#include "base/diagnostics.hpp"
#include "base/text.hpp"
#include "base/try.hpp"
#include "crypto/base64.hpp"
#include "crypto/random.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "platform/terminal.hpp"
#include "session/callback_answer.hpp"
#include "session/callback_listener.hpp"
#include "session/challenge_url.hpp"
#include "session/console_input.hpp"
#include "session/environment.hpp"

namespace korvella::session::challenge {
namespace {

constexpr std::string_view k_opener = "xdg-open";

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  // Flushed so that the text is visible before the waiting or prompting that follows.
  std::fflush(stderr);
}

std::optional<SecretString> token_from_environment() {
  auto value = platform::env_var(k_env_challenge_token);
  if (!value) return std::nullopt;
  // The trimmed text is a view into `value`, so the token has to be built before the wipe on the
  // next line. The wipe clears this function's copy, not the variable in the process environment.
  SecretString token(trim_white_space(*value));
  wipe(value->data(), value->size());
  if (token.empty()) return std::nullopt;
  return token;
}

Result<std::string> new_state() {
  std::array<std::uint8_t, k_state_bytes> bytes{};
  if (auto drawn = crypto::fill_random(bytes); !drawn)
    return std::unexpected(CliError::config("could not generate a challenge state: " + drawn.error()));
  // The URL-safe alphabet lets callback_address insert the state without escaping it.
  return crypto::encode_base64_url(bytes);
}

// The answer to one request read from the callback, and the token when it
// delivered the right one.
CallbackReply reply_to(const CallbackRequestReader::Outcome& request, std::string_view state,
                       std::string_view page_origin) {
  CallbackAnswer answer = request ? answer_callback(*request, state) : answer_bad_request();
  // A request that could not be parsed has no origin to echo, so its response carries no
  // Access-Control-Allow-Origin line.
  const std::optional<std::string> origin = request && answer.echo_origin ? request->origin : std::nullopt;
  return {response_text(answer.status, answer.reason, origin, answer.preflight, page_origin),
          std::move(answer.token)};
}

Result<SecretString> typed_code() {
  write_stderr("No response from the browser. Copy the code shown on the challenge page.\n");
  auto code = prompt_line(platform::process_terminal(), "Challenge code: ");
  if (!code) return std::unexpected(std::move(code).error());
  // Pressing Enter alone ends the login with an error; the prompt is not repeated.
  if (code->empty())
    return std::unexpected(CliError::config("no challenge code provided; login cannot continue"));
  return std::move(*code);
}

}  // namespace

// With port 5000 and state "S", "page?x=1#top" becomes "page?x=1&port=5000&state=S#top", and
// "page" becomes "page?port=5000&state=S".
std::string callback_address(std::string_view challenge_url, std::uint16_t port, std::string_view state) {
  // The fragment is cut off first, so that a "?" inside it is not taken for the start of a query.
  // Without a "#", find gives npos and substr keeps the whole address.
  const std::size_t hash = challenge_url.find('#');
  const std::string_view before_fragment = challenge_url.substr(0, hash);
  const std::string_view fragment =
      hash == std::string_view::npos ? std::string_view{} : challenge_url.substr(hash);
  const char joiner = before_fragment.find('?') == std::string_view::npos ? '?' : '&';
  return fmt::format("{}{}port={}&state={}{}", before_fragment, joiner, port, state, fragment);
}

void open_browser(std::string_view address) {
  // A failure to start leaves the printed address for the person to open.
  (void)platform::start_detached({std::string(k_opener), std::string(address)},
                                 {std::string(k_env_password), std::string(k_env_challenge_token)});
}

Result<SecretString> run_browser_check(std::string challenge_url) {
  if (auto token = token_from_environment()) return std::move(*token);
  // Tested after the environment token, so a run without a terminal can still pass when the
  // variable is set.
  if (!platform::process_terminal().stdin_is_terminal()) {
    return std::unexpected(CliError::config(
        fmt::format("this API requires a one-time browser human-check before a fresh login, "
                    "and there is no terminal here to run it. Either run `korvella auth "
                    "login` interactively on this machine, or open {} in a browser, copy the "
                    "code it shows, and set {} before retrying",
                    challenge_url, k_env_challenge_token)));
  }
  // Opened before the browser starts: the address needs its port, and the page may post as soon as
  // it has loaded.
  TRY_ASSIGN(CallbackListener listener, CallbackListener::open());
  TRY_ASSIGN(const std::string state, new_state());
  const std::string address = callback_address(challenge_url, listener.port(), state);
  write_stderr("A one-time human check is needed to log in. Opening your browser\u2026\n");
  // The address is the service's: it holds no controls, but may hold bidi marks.
  write_stderr(fmt::format("If it does not open, visit: {}\n", printable_text(address)));
  // The browser gets the address itself, not the printable form shown above.
  open_browser(address);

  // The wait of 300 seconds is counted from after the attempt to start the browser.
  const Clock::time_point deadline = Clock::now() + k_callback_wait;
  const std::string page_origin = origin_of_challenge_url(challenge_url);
  // Captures by reference, which holds because serve_until is called while `state` and
  // `page_origin` are still in scope.
  const auto respond = [&](const CallbackRequestReader::Outcome& request) {
    return reply_to(request, state, page_origin);
  };
  if (auto token = listener.serve_until(deadline, respond)) return std::move(*token);
  return typed_code();
}

}  // namespace korvella::session::challenge
