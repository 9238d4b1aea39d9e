/*
 * Decides how the local callback listener answers a request and writes the HTTP response text,
 * cross-origin headers included. A request is judged by path, method, payload and state in that
 * order, and only one that passes them all yields a token. The decision is kept apart from the
 * formatting: the answer carries a status and flags, and response_text later turns them into
 * header lines.
 */
#include "session/callback_answer.hpp"

#include <fmt/format.h>

#include "base/secret.hpp"
#include "records/login.hpp"

namespace korvella::session::challenge {
namespace {

constexpr std::string_view k_callback_path = "/callback";

// After the scheme, "localhost:3000" splits into host "localhost" and port "3000" and passes.
// "localhost" alone passes too, while "localhost:" fails for its empty port and
// "localhost.example" because the host must match in full.
bool is_local_origin(std::string_view origin) {
  constexpr std::string_view k_http = "http://";
  if (!origin.starts_with(k_http)) return false;
  const std::string_view rest = origin.substr(k_http.size());
  // An origin has no path, user part or query, so text such as "localhost/x" is refused before the
  // host is compared.
  if (rest.find_first_of("/@?") != std::string_view::npos) return false;
  const std::size_t colon = rest.find(':');
  const std::string_view host = rest.substr(0, colon);
  if (host != "localhost" && host != "127.0.0.1") return false;
  if (colon == std::string_view::npos) return true;
  const std::string_view port = rest.substr(colon + 1);
  return !port.empty() && port.find_first_not_of("0123456789") == std::string_view::npos;
}

// The state is what keeps another page from handing us a token; compare it
// without leaking through timing how much of a guess was right.
bool same_state(std::string_view posted, std::string_view expected) {
  return equal_in_constant_time(as_bytes(posted), as_bytes(expected));
}

// "/callback?x=1" gives "/callback"; without a "?" the whole target is kept.
std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

CallbackAnswer answer(std::uint16_t status, std::string_view reason, bool preflight = false) {
  return CallbackAnswer{
      .status = status, .reason = reason, .echo_origin = true, .preflight = preflight, .token = std::nullopt};
}

}  // namespace

bool is_allowed_origin(std::string_view origin, std::string_view challenge_origin) {
  return origin == challenge_origin || is_local_origin(origin);
}

std::string cors_headers(const std::optional<std::string>& origin, bool preflight,
                         std::string_view challenge_origin) {
  std::string lines;
  // The origin goes into a header line, so it is written only after a full match; a refused one
  // simply gets no Allow-Origin line, and the browser then withholds the response from the page.
  // Vary tells caches that the response depends on the origin.
  if (origin && is_allowed_origin(*origin, challenge_origin))
    lines += fmt::format("Access-Control-Allow-Origin: {}\r\nVary: Origin\r\n", *origin);
  lines +=
      "Access-Control-Allow-Methods: POST, OPTIONS\r\n"
      "Access-Control-Allow-Headers: content-type\r\n"
      "Access-Control-Allow-Private-Network: true\r\n";
  if (preflight) lines += "Access-Control-Max-Age: 600\r\n";
  return lines;
}

std::string response_text(std::uint16_t status, std::string_view reason,
                          const std::optional<std::string>& origin, bool preflight,
                          std::string_view challenge_origin) {
  std::string text = fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n", status, reason);
  // HTTP does not allow Content-Length on a 204; the other statuses need it to show that no body
  // follows.
  if (status != 204) text += "Content-Length: 0\r\n";
  text += cors_headers(origin, preflight, challenge_origin);
  text += "\r\n";
  return text;
}

CallbackAnswer answer_callback(const CallbackRequest& request, std::string_view state) {
  const bool callback = path_of(request.target) == k_callback_path;
  // A browser sends the preflight before the POST and without its body, so it has to be answered
  // before the payload and state are looked at.
  if (callback && request.method == "OPTIONS") return answer(204, "No Content", /*preflight=*/true);
  // A GET on the callback path also gets 404, not 405.
  if (!callback || request.method != "POST") return answer(404, "Not Found");
  auto payload = records::deserialize_callback_payload(request.body);
  if (!payload) return answer(400, "Bad Request");
  // A wrong state and an empty token give the same 403, so the response does not tell which one
  // failed.
  if (!same_state(payload->state, state) || payload->token.empty()) return answer(403, "Forbidden");
  CallbackAnswer accepted = answer(204, "No Content");
  // This is the one place where an answer receives a token; answer() leaves it empty.
  accepted.token = std::move(payload->token);
  return accepted;
}

// Leaves each field at the type's default, unlike answer(), which turns the origin echo on.
CallbackAnswer answer_bad_request() { return CallbackAnswer{}; }

}  // namespace korvella::session::challenge
