#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/secret.hpp"
#include "session/callback_request.hpp"

namespace korvella::session::challenge {

// Whether a page of this origin may read the callback's answers: the
// human-check page's own origin, or a page served from this machine
// ("http://localhost" or "http://127.0.0.1", with a numeric port or none).
bool is_allowed_origin(std::string_view origin, std::string_view challenge_origin);

// The CORS lines of an answer, each ending in CR LF. The origin is echoed only
// when allowed; the private-network line lets a public page reach 127.0.0.1.
std::string cors_headers(const std::optional<std::string>& origin, bool preflight,
                         std::string_view challenge_origin);

// A whole answer without a body: status line, "Connection: close", a zero
// "Content-Length" unless 204, the CORS lines and the blank line.
std::string response_text(std::uint16_t status, std::string_view reason,
                          const std::optional<std::string>& origin, bool preflight,
                          std::string_view challenge_origin);

// How one request is answered, and the token when it delivered one.
struct CallbackAnswer {
  std::uint16_t status = 400;
  std::string_view reason = "Bad Request";
  bool echo_origin = false;  // the request's origin goes to the CORS lines
  bool preflight = false;
  std::optional<SecretString> token;
};

// Only a POST to "/callback" whose body carries this run's state (compared in
// constant time) and a non-empty token is accepted.
CallbackAnswer answer_callback(const CallbackRequest& request, std::string_view state);

// The answer to a request that could not be read.
CallbackAnswer answer_bad_request();

}  // namespace korvella::session::challenge
