#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace korvella::mcp {

// A lock with one holder that admits its waiters strictly in the order in
// which they began to wait: each draws a ticket and waits for its number to be
// served. Tool calls that queue for the session therefore run first come,
// first served, and none can be overtaken for ever. Meets BasicLockable.
class TicketLock {
 public:
  void lock() { wait_turn(take_ticket()); }

  void unlock() {
    {
      std::lock_guard guard(m_mutex);
      ++m_serving;
    }
    m_turn.notify_all();
  }

  // The two halves of lock(): the place in the queue, then the wait for it.
  std::uint64_t take_ticket() {
    std::lock_guard guard(m_mutex);
    return m_next++;
  }
  void wait_turn(std::uint64_t ticket) {
    std::unique_lock guard(m_mutex);
    m_turn.wait(guard, [&] { return m_serving == ticket; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_turn;
  std::uint64_t m_next = 0;
  std::uint64_t m_serving = 0;
};

}  // namespace korvella::mcp
