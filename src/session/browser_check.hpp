#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"

namespace korvella::session {

// Given the challenge address of a login's 403 answer, yields the human-check
// token. Only `auth login` passes one to the password login.
using ChallengeRunner = std::function<Result<SecretString>(std::string challenge_url)>;

namespace challenge {

// How long the browser has to post the token before a typed code is asked for.
inline constexpr std::chrono::seconds k_callback_wait{300};
// 18 random bytes: 24 characters of URL-safe base64.
inline constexpr std::size_t k_state_bytes = 18;

// The challenge address with "port" and "state" added to its query (after "?"
// or "&", before any "#" fragment), so the page knows where to post.
std::string callback_address(std::string_view challenge_url, std::uint16_t port, std::string_view state);

// The runner of `auth login`: KORVELLA_CHALLENGE_TOKEN when set, else the page
// in the browser posting to a listener on 127.0.0.1, else a typed code.
[[nodiscard]] Result<SecretString> run_browser_check(std::string challenge_url);

// Starts the desktop's opener with the address as its one argument: no shell,
// standard input and output on /dev/null, and neither the password nor a
// challenge token in its environment. A failure is ignored: the address has
// been printed for the person to open.
void open_browser(std::string_view callback_address);

}  // namespace challenge
}  // namespace korvella::session
