/*
 * Exercises a lock that serves tickets in the order they were taken. A thread can take a ticket
 * first and wait for its turn later, give the ticket up, or use plain lock and unlock; an admitted
 * ticket is released with unlock. The tests cover order, abandoned tickets and mutual exclusion.
 */
#include "mcp/ticket_lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace korvella::mcp {
namespace {

TEST(TicketLock, AdmitsWaitersInTheOrderTheyQueuedNotTheOrderTheyWake) {
  TicketLock lock;
  // Held while the tickets are taken and the threads started, so no waiter can be admitted before
  // the unlock below.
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
        // A mutex of its own keeps the vector sound even if the lock under test admits two threads
        // at once.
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

TEST(TicketLock, AGivenUpTicketIsPassedOverWhetherItsTurnHasComeOrNot) {
  TicketLock lock;
  const std::uint64_t first = lock.take_ticket();
  const std::uint64_t early = lock.take_ticket();
  const std::uint64_t due = lock.take_ticket();
  const std::uint64_t last = lock.take_ticket();
  lock.give_up(early);  // before its turn: passed over when it comes
  lock.wait_turn(first);
  // Passes over early, which was given up, and so makes due the ticket being served.
  lock.unlock();
  lock.give_up(due);  // its turn has come: passed at once
  std::promise<void> admitted;
  auto done = admitted.get_future();
  std::thread waiter([&] {
    lock.wait_turn(last);
    admitted.set_value();
  });
  // The wait is bounded so that a ticket that is never served fails the test instead of hanging
  // it.
  const bool in_time = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  EXPECT_TRUE(in_time) << "the last ticket was never served";
  if (!in_time) {
    waiter.detach();
    return;
  }
  waiter.join();
  lock.unlock();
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
        // Plain ints suffice because the lock guards them; two threads inside together could push
        // inside to 2, which most would keep.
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
