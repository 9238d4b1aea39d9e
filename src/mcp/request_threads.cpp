/*
 * Keeps one list entry per thread, whose done flag the thread sets under the mutex as its last
 * work. start() joins flagged threads before adding another. finish_by() waits for all flags, then
 * joins, or detaches at the deadline.
 */
#include "mcp/request_threads.hpp"

#include <system_error>
#include <vector>

namespace korvella::mcp {

RequestThreads::~RequestThreads() {
  // Only reached once no running thread holds this set (each holds a share of it).
  for (Entry& entry : m_entries)
    if (entry.thread.joinable()) entry.thread.join();
}

void RequestThreads::join_finished(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> finished;
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (it->done && it->thread.joinable()) {
      finished.push_back(std::move(it->thread));
      it = m_entries.erase(it);
    } else {
      ++it;
    }
  }
  // The lock is released while joining, so threads still running can set their flags meanwhile.
  lock.unlock();
  for (std::thread& thread : finished) thread.join();
  lock.lock();
}

void RequestThreads::start(std::function<void()> work) {
  std::unique_lock lock(m_mutex);
  join_finished(lock);
  auto entry = m_entries.emplace(m_entries.end());
  auto run = [self = shared_from_this(), entry, work] {
    work();
    {
      std::lock_guard guard(self->m_mutex);
      entry->done = true;
    }
    self->m_finished.notify_all();
  };
  try {
    // The lock is held until the handle is stored, so no entry is seen done without its thread.
    entry->thread = std::thread(run);
  } catch (const std::system_error&) {
    m_entries.erase(entry);
    lock.unlock();
    work();
  }
}

bool RequestThreads::finish_by(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(m_mutex);
  const bool all = m_finished.wait_until(lock, deadline, [&] {
    for (const Entry& entry : m_entries)
      if (!entry.done) return false;
    return true;
  });
  if (all) {
    join_finished(lock);
    return true;
  }
  // A joinable std::thread ends the process when destroyed, so the handles are let go here.
  for (Entry& entry : m_entries)
    if (entry.thread.joinable()) entry.thread.detach();
  return false;
}

}  // namespace korvella::mcp
