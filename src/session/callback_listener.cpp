#include "session/callback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/system_error.hpp"

namespace korvella::session::challenge {
namespace {

// Milliseconds left until `deadline` for poll(), rounded up so that a wait
// never ends just before the moment it waits for.
int poll_timeout(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<std::int64_t>(ms, 60'000));
}

// Waits until `fd` has `events` or the deadline passes; false on time-out or failure.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{.fd = fd, .events = events, .revents = 0};
    const int timeout = poll_timeout(deadline);
    const int ready = ::poll(&p, 1, timeout);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    if (ready == 0 && Clock::now() >= deadline) return false;
  }
}

}  // namespace

CallbackConnection::CallbackConnection(CallbackConnection&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_read_deadline(other.m_read_deadline) {}

CallbackConnection::~CallbackConnection() {
  if (m_fd >= 0) ::close(m_fd);
}

std::optional<std::size_t> CallbackConnection::read_some(std::span<char> out) {
  if (!wait_for(m_fd, POLLIN, m_read_deadline)) return std::nullopt;
  for (;;) {
    const ssize_t got = ::recv(m_fd, out.data(), out.size(), 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::nullopt;
  }
}

void CallbackConnection::write_and_finish(std::string_view text) {
  const Clock::time_point write_deadline = Clock::now() + k_connection_read_limit;
  while (!text.empty()) {
    if (!wait_for(m_fd, POLLOUT, write_deadline)) break;
    const ssize_t sent = ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) break;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  ::shutdown(m_fd, SHUT_WR);
}

Result<CallbackListener> CallbackListener::open() {
  const auto cannot_open = [](int error) {
    return std::unexpected(
        CliError::config("could not open a local callback port: " + platform::system_error_text(error)));
  };
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return cannot_open(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    const int error = errno;
    ::close(fd);
    return cannot_open(error);
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(
        CliError::config("could not read the local callback port: " + platform::system_error_text(error)));
  }
  return CallbackListener(fd, ntohs(address.sin_port));
}

CallbackListener::CallbackListener(CallbackListener&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_port(other.m_port) {}

CallbackListener::~CallbackListener() {
  if (m_fd >= 0) ::close(m_fd);
}

CallbackListener::Accepted CallbackListener::accept_until(Clock::time_point deadline,
                                                          Clock::duration read_limit) {
  if (!wait_for(m_fd, POLLIN, deadline)) {
    return {Clock::now() >= deadline ? Wait::timed_out : Wait::failed, std::nullopt};
  }
  const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return {Wait::failed, std::nullopt};
  const Clock::time_point read_deadline = std::min(deadline, Clock::now() + read_limit);
  return {Wait::connection, CallbackConnection(fd, read_deadline)};
}

}  // namespace korvella::session::challenge
