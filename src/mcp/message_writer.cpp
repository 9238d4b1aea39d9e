#include "mcp/message_writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace korvella::mcp {
namespace {

// The whole line, across short writes and interruptions; the error's text on failure.
std::optional<std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

}  // namespace

struct MessageWriter::State {
  State(int fd, std::size_t capacity) : fd(fd), capacity(capacity) {}

  const int fd;
  const std::size_t capacity;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;
  bool writing = false;  // a line is on its way out
  bool closed = false;
};

MessageWriter::MessageWriter(int fd, std::size_t capacity) : m_state(std::make_shared<State>(fd, capacity)) {}

MessageWriter::~MessageWriter() { close(); }

std::optional<std::string> MessageWriter::write_now(std::string_view line) {
  return write_all(m_state->fd, line);
}

void MessageWriter::start() { m_thread = std::thread([state = m_state] { run(state); }); }

bool MessageWriter::send(std::string line) {
  State& s = *m_state;
  std::unique_lock lock(s.mutex);
  s.changed.wait(lock, [&] { return s.closed || s.queue.size() < s.capacity; });
  if (s.closed) return false;
  s.queue.push_back(std::move(line));
  s.changed.notify_all();
  return true;
}

bool MessageWriter::close(std::chrono::steady_clock::time_point deadline) {
  State& s = *m_state;
  bool drained = true;
  {
    std::unique_lock lock(s.mutex);
    s.closed = true;
    s.changed.notify_all();
    auto done = [&] { return s.queue.empty() && !s.writing; };
    if (!m_thread.joinable()) {
      // Never started: nothing will be written.
    } else if (deadline == std::chrono::steady_clock::time_point::max()) {
      s.changed.wait(lock, done);
    } else {
      drained = s.changed.wait_until(lock, deadline, done);
    }
  }
  if (!m_thread.joinable()) return true;
  if (drained) {
    m_thread.join();
  } else {
    m_thread.detach();
  }
  return drained;
}

void MessageWriter::run(const std::shared_ptr<State>& state) {
  State& s = *state;
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.changed.wait(lock, [&] { return s.closed || !s.queue.empty(); });
    if (s.queue.empty()) return;  // closed, and everything queued is out
    std::string line = std::move(s.queue.front());
    s.queue.pop_front();
    s.writing = true;
    s.changed.notify_all();  // room for a waiting sender
    lock.unlock();
    // A failed write is neither retried nor reported: the client lost that line.
    (void)write_all(s.fd, line);
    lock.lock();
    s.writing = false;
    s.changed.notify_all();
  }
}

}  // namespace korvella::mcp
