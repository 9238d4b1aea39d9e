#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "session/callback_request.hpp"

namespace korvella::session::challenge {

using Clock = std::chrono::steady_clock;

// How long one accepted connection may take to deliver its request. A page
// posts at once; a connection that opens and stays silent is dropped after
// this (and never later than the overall deadline), so it cannot hold the wait.
inline constexpr std::chrono::seconds k_connection_read_limit{10};

// One accepted connection of the callback listener. Closed when released.
class CallbackConnection {
 public:
  CallbackConnection(int fd, Clock::time_point read_deadline) : m_fd(fd), m_read_deadline(read_deadline) {}
  CallbackConnection(CallbackConnection&& other) noexcept;
  CallbackConnection& operator=(CallbackConnection&&) = delete;
  ~CallbackConnection();

  // One read of at most `out.size()` bytes; none on a failure or when the
  // connection's read deadline passes first.
  std::optional<std::size_t> read_some(std::span<char> out);
  // Writes the text until done, a failure or no progress; then shuts the
  // sending side. Failures are dropped: the page may already be gone.
  void write_and_finish(std::string_view text);

 private:
  int m_fd;
  Clock::time_point m_read_deadline;
};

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

  enum class Wait { connection, timed_out, failed };
  struct Accepted {
    Wait outcome;
    std::optional<CallbackConnection> connection;
  };
  // Waits for the next connection until `deadline`. The connection must then
  // deliver its request within `read_limit`, and never after `deadline`.
  Accepted accept_until(Clock::time_point deadline, Clock::duration read_limit = k_connection_read_limit);

 private:
  CallbackListener(int fd, std::uint16_t port) : m_fd(fd), m_port(port) {}
  int m_fd;
  std::uint16_t m_port;
};

}  // namespace korvella::session::challenge
