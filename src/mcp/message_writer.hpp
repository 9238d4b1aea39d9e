#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace korvella::mcp {

// The one writer of the connection's output. Every message leaves as one whole
// line through a queue of at most `capacity` lines, which a thread of its own
// writes out in order, so lines never interleave. A sender that finds the
// queue full waits for room. A line that cannot be written is lost; writing
// goes on with the next.
class MessageWriter {
 public:
  static constexpr std::size_t k_capacity = 64;

  explicit MessageWriter(int fd, std::size_t capacity = k_capacity);
  MessageWriter(const MessageWriter&) = delete;
  MessageWriter& operator=(const MessageWriter&) = delete;
  // Closes without a deadline.
  ~MessageWriter();

  // Writes at once on the caller's thread, before start() (the handshake,
  // which must know whether its answer left). The write error's text when it
  // failed.
  std::optional<std::string> write_now(std::string_view line);

  // Starts the writer thread.
  void start();
  // Queues a line; false once the writer is closed, and the line is dropped.
  bool send(std::string line);
  // Takes no more lines and writes out those already queued, until the
  // deadline at the latest. False when lines were still waiting then (a reader
  // that stopped reading): the thread is left to itself and the caller should
  // end the process rather than wait for it.
  bool close(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

 private:
  struct State;
  static void run(const std::shared_ptr<State>& state);

  // Shared with the thread, so a thread left behind never outlives what it uses.
  std::shared_ptr<State> m_state;
  std::thread m_thread;
};

}  // namespace korvella::mcp
