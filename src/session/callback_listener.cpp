#include "session/callback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system_error.hpp"

namespace korvella::session::challenge {
namespace {

// Connections the kernel may hold before they are accepted; accepting is quick,
// so this only needs to cover a burst.
constexpr int k_listen_backlog = 64;
// A failed accept or wait (out of descriptors, say) is retried after this pause
// rather than at once, so a persistent failure does not spin until the deadline.
constexpr std::chrono::milliseconds k_retry_pause{50};

// Milliseconds left until `moment` for poll(), rounded up so that a wait never
// ends just before the moment it waits for.
int poll_timeout(Clock::time_point moment) {
  const auto left = moment - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<std::int64_t>(ms, 60'000));
}

// One accepted connection, from its acceptance until its answer is written.
class OpenConnection {
 public:
  OpenConnection(int fd, Clock::time_point read_deadline) : m_fd(fd), m_read_deadline(read_deadline) {}
  OpenConnection(const OpenConnection&) = delete;
  OpenConnection& operator=(const OpenConnection&) = delete;
  ~OpenConnection() { ::close(m_fd); }

  int fd() const { return m_fd; }
  Clock::time_point read_deadline() const { return m_read_deadline; }

  // One read of what has arrived; the outcome once the request is settled. The
  // end of the connection or a failure settles it as unreadable.
  std::optional<CallbackRequestReader::Outcome> read_arrived() {
    std::array<char, k_read_piece_bytes> piece{};
    const ssize_t got = ::recv(m_fd, piece.data(), piece.size(), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return std::nullopt;
    if (got <= 0) return std::unexpected(BadRequest::unreadable);
    return m_reader.add(std::string_view(piece.data(), static_cast<std::size_t>(got)));
  }

  // Writes the answer without waiting (it is a few hundred bytes, which a new
  // connection's send buffer always takes), then shuts the sending side. A
  // failure is dropped: the page may already be gone, and a peer that does not
  // read must not hold up the other connections.
  void answer(std::string_view text) {
    while (!text.empty()) {
      const ssize_t sent = ::send(m_fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) break;
      text.remove_prefix(static_cast<std::size_t>(sent));
    }
    ::shutdown(m_fd, SHUT_WR);
  }

 private:
  int m_fd;
  Clock::time_point m_read_deadline;
  CallbackRequestReader m_reader;
};

// Answers the connection and gives the token of the reply, if any.
std::optional<SecretString> finish(OpenConnection& connection, const CallbackRequestReader::Outcome& request,
                                   const Respond& respond) {
  CallbackReply reply = respond(request);
  connection.answer(reply.text);
  return std::move(reply.token);
}

}  // namespace

Result<CallbackListener> CallbackListener::open() {
  const auto cannot_open = [](int error) {
    return std::unexpected(
        CliError::config("could not open a local callback port: " + platform::system_error_text(error)));
  };
  // Non-blocking, so that an accept after a connection was reset in between
  // cannot hang the wait.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return cannot_open(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, k_listen_backlog) != 0) {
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

std::optional<SecretString> CallbackListener::serve_until(Clock::time_point deadline, const Respond& respond,
                                                          Clock::duration read_limit) {
  std::deque<std::unique_ptr<OpenConnection>> open;  // oldest first
  const CallbackRequestReader::Outcome silent = std::unexpected(BadRequest::unreadable);
  std::vector<pollfd> waits;
  for (;;) {
    const Clock::time_point now = Clock::now();
    std::erase_if(open, [&](const std::unique_ptr<OpenConnection>& c) {
      if (c->read_deadline() > now) return false;
      (void)finish(*c, silent, respond);
      return true;
    });
    if (now >= deadline) return std::nullopt;

    Clock::time_point wake = deadline;
    waits.assign(1, pollfd{.fd = m_fd, .events = POLLIN, .revents = 0});
    for (const auto& c : open) {
      waits.push_back(pollfd{.fd = c->fd(), .events = POLLIN, .revents = 0});
      wake = std::min(wake, c->read_deadline());
    }
    const int ready = ::poll(waits.data(), waits.size(), poll_timeout(wake));
    if (ready < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(k_retry_pause);
      continue;
    }

    // Requests that have arrived are read before anything new is accepted, so
    // a burst of new connections cannot push out one whose request is here.
    std::vector<bool> settled(open.size(), false);
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (waits[i + 1].revents == 0) continue;
      auto request = open[i]->read_arrived();
      if (!request) continue;
      if (auto token = finish(*open[i], *request, respond)) return token;
      settled[i] = true;
    }
    for (std::size_t i = open.size(); i-- > 0;)
      if (settled[i]) open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));

    if ((waits[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
        std::this_thread::sleep_for(k_retry_pause);
      continue;
    }
    if (open.size() >= k_max_open_connections) {
      (void)finish(*open.front(), silent, respond);
      open.pop_front();
    }
    open.push_back(std::make_unique<OpenConnection>(fd, std::min(deadline, Clock::now() + read_limit)));
  }
}

}  // namespace korvella::session::challenge
