#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace korvella::session::challenge {

// A request and its body together may not exceed this; a browser's callback
// post is a few hundred bytes.
inline constexpr std::size_t k_max_request_bytes = 16384;
// Requests are read in pieces of at most this many bytes.
inline constexpr std::size_t k_read_piece_bytes = 1024;

// What the human-check page sent to the local callback.
struct CallbackRequest {
  std::string method;
  std::string target;
  std::optional<std::string> origin;  // the last "Origin" header
  std::uint64_t content_length = 0;
  std::string body;
};

// Reads into `out`: the count of bytes read, 0 at the end of the connection,
// none on a failure (a read deadline that passed included).
using ReadSome = std::function<std::optional<std::size_t>(std::span<char> out)>;

// Why a request could not be read; every case is answered 400 without origin.
enum class BadRequest {
  unreadable,      // read failure or end of the connection before the request was complete
  head_too_large,  // no blank line within the size limit
  head_not_utf8,
  no_request_line,     // method or target missing
  bad_content_length,  // not an unsigned decimal count
  too_large,           // head and body beyond the size limit
};

// Reads one request: the head up to the first blank line, then exactly
// "content-length" bytes of body (none without that header). Bytes past the body
// are ignored.
std::expected<CallbackRequest, BadRequest> read_callback_request(const ReadSome& read_some);

}  // namespace korvella::session::challenge
