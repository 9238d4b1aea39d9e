#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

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

// Why a request could not be read; every case is answered 400 without origin.
enum class BadRequest {
  unreadable,      // read failure or end of the connection before the request was complete
  head_too_large,  // no blank line within the size limit
  head_not_utf8,
  no_request_line,     // method or target missing
  bad_content_length,  // not an unsigned decimal count
  too_large,           // head and body beyond the size limit
};

// Reads one request from the bytes of a connection as they arrive: the head up
// to the first blank line, then exactly "content-length" bytes of body (none
// without that header). Bytes past the body are ignored. A listener feeds each
// of its connections' pieces to that connection's reader, so several can be
// read at once without one waiting for another.
class CallbackRequestReader {
 public:
  using Outcome = std::expected<CallbackRequest, BadRequest>;

  // Adds the next piece read from the connection. The request, or why it is
  // bad, once that is settled; none while more bytes are needed. A connection
  // that ends or fails before then is `BadRequest::unreadable`.
  std::optional<Outcome> add(std::string_view piece);

 private:
  std::optional<Outcome> read_head();

  std::string m_buffer;
  std::optional<std::size_t> m_head_size;
  CallbackRequest m_request;
};

}  // namespace korvella::session::challenge
