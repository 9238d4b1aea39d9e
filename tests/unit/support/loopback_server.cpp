/*
 * Runs a small HTTP/1.1 server on real sockets so that tests can script replies, delays and broken
 * connections and then look at the requests that arrived. One acceptor thread starts a thread per
 * connection, which loops through reading a request, recording it, calling the handler and writing
 * the reply. The threads share `State`, whose mutex guards the record, the counters and the stop
 * flag. Stopping takes two signals, a condition variable for timed waits and a pipe for polls, and
 * the destructor joins the threads before it closes the listener and the pipe.
 */
#include "support/loopback_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace korvella::testing {

namespace {

// Header names compare without regard to case. The casts matter because `tolower` is undefined for
// a negative `char`.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::string> find_header(const HeaderPairs& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (same_name(n, name)) return v;
  // With repeated headers the first one is returned; `header_count` is the way to notice the
  // others.
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Header lines "Name: value" separated by CRLF.
HeaderPairs parse_header_lines(std::string_view block) {
  HeaderPairs headers;
  while (!block.empty()) {
    auto end = block.find("\r\n");
    auto line = block.substr(0, end);
    // A last line without CRLF takes the rest of the block, which ends the loop. The split below
    // is at the first colon, so "Host: a:80" gives "Host" and "a:80", and a line with no colon is
    // skipped.
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 2);
    if (auto colon = line.find(':'); colon != std::string_view::npos)
      headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return headers;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a connection the client has closed into an error, where
    // SIGPIPE would end the test process. `send` may take part of the data, hence the loop.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Gives a listening IPv4 socket that the caller must close, or throws. With port 0 the kernel
// picks a free port, which is why the bound address is read back into `bound_port`.
int listen_on(const std::string& address, std::uint16_t port, int backlog, std::uint16_t* bound_port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen on " + address);
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *bound_port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  return find_header(headers, name);
}

std::size_t ReceivedRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); }));
}

std::optional<std::string> ReceivedPart::header(std::string_view name) const {
  return find_header(headers, name);
}

struct LoopbackServer::State {
  Handler handler;
  std::string address;
  std::uint16_t port = 0;
  int listener = -1;
  int wake[2] = {-1, -1};  // written to on stop, so every poll returns

  mutable std::mutex mutex;
  std::condition_variable stopped_cv;
  bool stopping = false;
  std::vector<ReceivedRequest> requests;
  int connections = 0;
  std::vector<std::thread> threads;
  std::thread acceptor;

  // True when the server is stopping, false when the whole time has passed. The predicate also
  // covers a stop that came before the wait began.
  bool wait_or_stop(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    return stopped_cv.wait_for(lock, d, [&] { return stopping; });
  }

  // Waits until `fd` is readable; false when the server stops first.
  bool readable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) return false;
      // The wake byte is not read back out, so the pipe stays readable and one write releases all
      // polling threads, including those that poll later.
      if (fds[1].revents) return false;
      if (fds[0].revents) return true;
    }
  }

  // Reads one request from the connection; none when it closed.
  std::optional<ReceivedRequest> read_request(int fd, std::string& buffer) {
    auto fill = [&]() {
      if (!readable(fd)) return false;
      char chunk[65536];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    };
    std::size_t head_end;
    // A request may arrive in pieces, so the search is repeated after each `fill` until the blank
    // line that ends the headers is there.
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return std::nullopt;
    std::string_view head(buffer.data(), head_end);
    auto line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    ReceivedRequest request;
    auto sp1 = request_line.find(' ');
    auto sp2 = request_line.rfind(' ');
    // The parts are copied into strings before the body is read, because a further `fill` can
    // reallocate `buffer` and leave `head` and `request_line` dangling.
    request.method = std::string(request_line.substr(0, sp1));
    request.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
    request.headers = parse_header_lines(line_end == std::string_view::npos ? std::string_view()
                                                                            : head.substr(line_end + 2));
    std::size_t at = head_end + 4;

    if (auto te = request.header("Transfer-Encoding"); te && same_name(*te, "chunked")) {
      for (;;) {
        std::size_t size_end;
        while ((size_end = buffer.find("\r\n", at)) == std::string::npos)
          if (!fill()) return std::nullopt;
        // Chunk sizes are hexadecimal. For "5", CRLF, "hello", CRLF starting at `at`, `size_end`
        // is at + 1, the data begins at + 3 and the next chunk at + 10.
        std::size_t size = std::stoul(buffer.substr(at, size_end - at), nullptr, 16);
        while (buffer.size() < size_end + 2 + size + 2)
          if (!fill()) return std::nullopt;
        request.body.append(buffer, size_end + 2, size);
        at = size_end + 2 + size + 2;
        // The chunk of size 0 ends the body; its closing CRLF has been counted into `at` by then,
        // so it is not taken for the next request.
        if (size == 0) break;
      }
    } else {
      std::size_t length = 0;
      if (auto cl = request.header("Content-Length")) length = std::stoul(*cl);
      while (buffer.size() < at + length)
        if (!fill()) return std::nullopt;
      request.body = buffer.substr(at, length);
      at += length;
    }
    // Bytes past this request stay in the buffer for the next call, since a client may send its
    // next request on the same connection early.
    buffer.erase(0, at);
    return request;
  }

  // False when the connection is to be closed.
  bool write_reply(int fd, const ScriptedReply& reply, const std::string& method) {
    // The delay comes before the drop check, so a script can combine them: wait first, then close
    // without an answer. A stop during the delay also closes the connection.
    if (reply.delay.count() > 0 && wait_or_stop(reply.delay)) return false;
    if (reply.drop) return false;
    std::string head =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_phrase(reply.status) + "\r\n";
    for (const auto& [n, v] : reply.headers) head += n + ": " + v + "\r\n";
    // Replies to HEAD and with status 204 or 304 have no body in HTTP. Sending one would leave
    // bytes that the client reads as the start of the next reply.
    bool no_body = reply.status == 204 || reply.status == 304 || method == "HEAD";
    // A Content-Length among the scripted headers takes precedence; otherwise `announced_length`
    // may state a size that differs from the body.
    if (!no_body && !find_header(reply.headers, "Content-Length"))
      head +=
          "Content-Length: " + std::to_string(reply.announced_length.value_or(reply.body.size())) + "\r\n";
    if (reply.close) head += "Connection: close\r\n";
    head += "\r\n";
    if (!no_body) head += reply.body;
    if (!send_all(fd, head)) return false;
    // More was announced than sent, so the client is still waiting for the rest. The connection is
    // held open for `stall` and then closed, which cuts the body short.
    if (reply.announced_length && *reply.announced_length > reply.body.size()) {
      wait_or_stop(reply.stall);
      return false;
    }
    return !reply.close;
  }

  void serve(int fd, int connection) {
    std::string buffer;
    for (;;) {
      auto request = read_request(fd, buffer);
      if (!request) break;
      request->connection = connection;
      {
        // Recorded before the reply is written, so a client that has its answer can already find
        // the request in `requests()`. The handler runs outside this lock, and for several
        // connections it may run at the same time on different threads.
        std::lock_guard lock(mutex);
        requests.push_back(*request);
      }
      if (!write_reply(fd, handler(*request), request->method)) break;
    }
    ::close(fd);
  }

  void accept_loop() {
    while (readable(listener)) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Covers both the connection number, counted from 0, and the thread list.
      std::lock_guard lock(mutex);
      int connection = connections++;
      threads.emplace_back([this, fd, connection] { serve(fd, connection); });
    }
  }
};

LoopbackServer::LoopbackServer(Handler handler, std::string address) : m_state(std::make_unique<State>()) {
  m_state->handler = std::move(handler);
  m_state->address = std::move(address);
  // Listening starts before the acceptor thread does, so the port is known and clients can connect
  // as soon as the constructor returns.
  m_state->listener = listen_on(m_state->address, 0, 64, &m_state->port);
  if (::pipe2(m_state->wake, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  m_state->acceptor = std::thread([s = m_state.get()] { s->accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  {
    // Setting the flag under the mutex keeps a thread in `wait_or_stop` from missing the
    // notification between checking the flag and going to sleep.
    std::lock_guard lock(m_state->mutex);
    m_state->stopping = true;
  }
  m_state->stopped_cv.notify_all();
  [[maybe_unused]] auto n = ::write(m_state->wake[1], "x", 1);
  // The acceptor is joined first because it adds to `threads`, which is then walked without the
  // lock. A handler that blocks holds up the destructor, since its thread is joined too.
  m_state->acceptor.join();
  // No new connection threads once the acceptor is gone.
  for (auto& t : m_state->threads) t.join();
  ::close(m_state->listener);
  ::close(m_state->wake[0]);
  ::close(m_state->wake[1]);
}

std::uint16_t LoopbackServer::port() const { return m_state->port; }

std::string LoopbackServer::base_url() const {
  return "http://" + m_state->address + ":" + std::to_string(m_state->port);
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->requests;
}

std::size_t LoopbackServer::request_count() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->requests.size();
}

int LoopbackServer::connections_accepted() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->connections;
}

ScriptedReply reply(int status, std::string body, HeaderPairs headers) {
  ScriptedReply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

LoopbackServer::Handler in_order(std::vector<ScriptedReply> replies) {
  // `std::function` needs a copyable callable and a mutex cannot be copied, so the mutex and
  // counter sit behind a shared pointer, and copies of the handler share one position.
  auto state = std::make_shared<std::pair<std::mutex, std::size_t>>();
  return [replies = std::move(replies), state](const ReceivedRequest&) {
    std::lock_guard lock(state->first);
    // The last reply repeats once the list is used up: with two replies, calls get index 0, 1, 1
    // and so on. `replies` must hold at least one entry.
    std::size_t i = std::min(state->second++, replies.size() - 1);
    return replies[i];
  };
}

// Splits a multipart body at its delimiters. The boundary is taken as all the text after
// "boundary=", and a part without a header end or a following delimiter gives an empty result,
// dropping parts already read.
std::vector<ReceivedPart> parse_multipart(std::string_view content_type, std::string_view body) {
  auto at = content_type.find("boundary=");
  if (at == std::string_view::npos) return {};
  std::string boundary = "--" + std::string(trim(content_type.substr(at + 9)));
  std::vector<ReceivedPart> parts;
  std::size_t pos = body.find(boundary);
  while (pos != std::string_view::npos) {
    pos += boundary.size();
    if (body.substr(pos, 2) == "--") break;  // closing delimiter
    pos += 2;                                // CRLF after the delimiter
    auto head_end = body.find("\r\n\r\n", pos);
    // The CRLF before a delimiter belongs to the delimiter, so searching for both together keeps
    // it out of the part's content.
    auto next = body.find("\r\n" + boundary, head_end);
    if (head_end == std::string_view::npos || next == std::string_view::npos) return {};
    parts.push_back({parse_header_lines(body.substr(pos, head_end - pos)),
                     std::string(body.substr(head_end + 4, next - head_end - 4))});
    // Skips that CRLF, leaving `pos` at the delimiter itself, as the top of the loop expects.
    pos = next + 2;
  }
  return parts;
}

std::uint16_t closed_port() {
  std::uint16_t port = 0;
  int fd = listen_on("127.0.0.1", 0, 1, &port);
  ::close(fd);  // the port is free again, and nothing listens there
  return port;
}

// Sets up an address where a connection attempt gets no answer: the socket listens, but nothing
// accepts.
UnansweredListener::UnansweredListener() {
  m_listener = listen_on("127.0.0.1", 0, 0, &m_port);
  // Fill the accept queue so that later handshakes are left unanswered.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(m_port);
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  // The sockets are non-blocking because some of these handshakes are not meant to finish, and a
  // blocking `connect` would hold up the constructor. They stay open until the destructor.
  for (int i = 0; i < 4; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    m_fillers.push_back(fd);
  }
  // Non-blocking connects return before their handshakes are done, so this gives the queue time to
  // fill before a test connects.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

UnansweredListener::~UnansweredListener() {
  for (int fd : m_fillers) ::close(fd);
  ::close(m_listener);
}

std::string UnansweredListener::base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

}  // namespace korvella::testing
