#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace korvella::mcp {

// The threads of the requests in flight, one per request. Finished threads are
// joined as new ones start, so a long connection keeps only the running ones.
class RequestThreads : public std::enable_shared_from_this<RequestThreads> {
 public:
  static std::shared_ptr<RequestThreads> create() { return std::shared_ptr<RequestThreads>(new RequestThreads); }
  RequestThreads(const RequestThreads&) = delete;
  RequestThreads& operator=(const RequestThreads&) = delete;
  ~RequestThreads();

  // Runs the work on a thread of its own; on the calling thread when the
  // system gives no further thread.
  void start(std::function<void()> work);

  // Waits until every request has finished, or the deadline has passed. True
  // when all finished: their threads are joined. Otherwise the unfinished
  // ones are left running on their own and false is returned.
  bool finish_by(std::chrono::steady_clock::time_point deadline);

 private:
  struct Entry {
    std::thread thread;
    bool done = false;
  };

  RequestThreads() = default;
  void join_finished(std::unique_lock<std::mutex>& lock);

  std::mutex m_mutex;
  std::condition_variable m_finished;
  std::list<Entry> m_entries;
};

}  // namespace korvella::mcp
