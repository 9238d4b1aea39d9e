#include "mcp/ticket_lock.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace korvella::mcp {
namespace {

TEST(TicketLock, AdmitsWaitersInTheOrderTheyQueuedNotTheOrderTheyWake) {
  TicketLock lock;
  lock.lock();
  constexpr int k_waiters = 6;
  std::vector<std::uint64_t> tickets;
  for (int i = 0; i < k_waiters; ++i) tickets.push_back(lock.take_ticket());
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::thread> threads;
  // The last in the queue starts waiting first.
  for (int i = k_waiters - 1; i >= 0; --i) {
    threads.emplace_back([&, i] {
      lock.wait_turn(tickets[static_cast<std::size_t>(i)]);
      {
        std::lock_guard guard(order_mutex);
        order.push_back(i);
      }
      lock.unlock();
    });
  }
  lock.unlock();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(TicketLock, HoldsOneAtATime) {
  TicketLock lock;
  int inside = 0;
  int most = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        std::lock_guard guard(lock);
        most = std::max(most, ++inside);
        --inside;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(most, 1);
}

}  // namespace
}  // namespace korvella::mcp
