#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "session/callback_request.hpp"

namespace korvella::session::challenge {

using Clock = std::chrono::steady_clock;

// How long one accepted connection may take to deliver its request. A page
// posts at once; a connection that opens and stays silent is answered 400 and
// closed after this (and never later than the overall deadline).
inline constexpr std::chrono::seconds k_connection_read_limit{10};
// How many connections are read at once. Any local process can connect; when
// one more arrives while this many are open, the one open longest (the most
// likely to be idle: a browser sends its request as soon as it connects) is
// answered 400 and closed, so idle connections can never keep the page out.
inline constexpr std::size_t k_max_open_connections = 16;

// What the listener sends back for one request, and the token when the
// request delivered one.
struct CallbackReply {
  std::string text;
  std::optional<SecretString> token;
};
using Respond = std::function<CallbackReply(const CallbackRequestReader::Outcome& request)>;

// A TCP listener on 127.0.0.1 at a port the system picks.
class CallbackListener {
 public:
  // Config "could not open a local callback port: {}" or "could not read the
  // local callback port: {}" with the system's text.
  [[nodiscard]] static Result<CallbackListener> open();
  CallbackListener(CallbackListener&& other) noexcept;
  CallbackListener& operator=(CallbackListener&&) = delete;
  ~CallbackListener();

  std::uint16_t port() const { return m_port; }

  // Serves connections, up to k_max_open_connections of them at once, until a
  // reply carries a token (returned) or `deadline` passes (none). Each request
  // is read whole (in pieces of at most k_read_piece_bytes), answered with what
  // `respond` gives, and its connection closed; a connection gets `read_limit`
  // to deliver its request, never past `deadline`. A failed accept or wait is
  // retried after a short pause until the deadline.
  std::optional<SecretString> serve_until(Clock::time_point deadline, const Respond& respond,
                                          Clock::duration read_limit = k_connection_read_limit);

 private:
  CallbackListener(int fd, std::uint16_t port) : m_fd(fd), m_port(port) {}
  int m_fd;
  std::uint16_t m_port;
};

}  // namespace korvella::session::challenge
