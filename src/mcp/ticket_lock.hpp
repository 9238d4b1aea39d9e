#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace korvella::mcp {

// A lock with one holder that admits its waiters strictly in the order in
// which they drew their tickets: each waits for its number to be served. Tool
// calls that queue for the session therefore run first come, first served,
// and none can be overtaken for ever. Meets BasicLockable.
class TicketLock {
 public:
  void lock() { wait_turn(take_ticket()); }

  void unlock() {
    {
      std::lock_guard guard(m_mutex);
      ++m_serving;
      pass_given_up();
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

  // A ticket that will never wait: its turn passes at once when it has come,
  // else as soon as it comes. The caller does not wait for it.
  void give_up(std::uint64_t ticket) {
    {
      std::lock_guard guard(m_mutex);
      m_given_up.insert(ticket);
      pass_given_up();
    }
    m_turn.notify_all();
  }

 private:
  // Moves the turn past the tickets given up, from the one now due.
  void pass_given_up() {
    while (!m_given_up.empty() && *m_given_up.begin() == m_serving) {
      m_given_up.erase(m_given_up.begin());
      ++m_serving;
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_turn;
  std::uint64_t m_next = 0;
  std::uint64_t m_serving = 0;
  std::set<std::uint64_t> m_given_up;
};

}  // namespace korvella::mcp
