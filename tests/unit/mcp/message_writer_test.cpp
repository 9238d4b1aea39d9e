#include "mcp/message_writer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <thread>
#include <vector>

namespace korvella::mcp {
namespace {

using namespace std::chrono_literals;

std::string read_all(int fd) {
  std::string all;
  char chunk[8192];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) all.append(chunk, static_cast<std::size_t>(n));
  return all;
}

TEST(MessageWriter, LinesFromManyThreadsLeaveWholeAndInQueueOrderPerSender) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string output;
  std::thread reader([&] { output = read_all(fds[0]); });
  {
    MessageWriter writer(fds[1], 4);  // a small queue, so senders wait for room
    writer.start();
    std::vector<std::thread> senders;
    for (int s = 0; s < 8; ++s) {
      senders.emplace_back([&, s] {
        // Long lines: each write may be split by the pipe, never mixed with another.
        for (int i = 0; i < 50; ++i)
          EXPECT_TRUE(writer.send(std::to_string(s) + ":" + std::to_string(i) + ":" + std::string(9000, 'a' + s) + "\n"));
      });
    }
    for (std::thread& t : senders) t.join();
    EXPECT_TRUE(writer.close());
    EXPECT_FALSE(writer.send("after close\n"));
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);

  std::map<int, int> next_of_sender;
  std::size_t lines = 0;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t feed = output.find('\n', at);
    ASSERT_NE(feed, std::string::npos);
    const std::string line = output.substr(at, feed - at);
    at = feed + 1;
    const int sender = std::stoi(line);
    const std::size_t second = line.find(':', line.find(':') + 1);
    EXPECT_EQ(std::stoi(line.substr(line.find(':') + 1)), next_of_sender[sender]++);
    EXPECT_EQ(line.substr(second + 1), std::string(9000, 'a' + sender));
    ++lines;
  }
  EXPECT_EQ(lines, 400u);
}

TEST(MessageWriter, AFailedWriteLosesTheLineAndWritingGoesOn) {
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  MessageWriter writer(fds[1]);
  EXPECT_EQ(writer.write_now("x\n"), "Broken pipe");
  writer.start();
  EXPECT_TRUE(writer.send("lost\n"));
  EXPECT_TRUE(writer.send("lost too\n"));
  EXPECT_TRUE(writer.close());
  ::close(fds[1]);
}

TEST(MessageWriter, ClosingGivesUpAtTheDeadlineWhenNobodyReads) {
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    MessageWriter writer(fds[1]);
    writer.start();
    EXPECT_TRUE(writer.send(std::string(1 << 20, 'x') + "\n"));  // more than the pipe holds
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(writer.close(std::chrono::steady_clock::now() + 100ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  }
  ::close(fds[0]);  // the thread left behind now fails its write and ends
  // The write end stays open: the thread may still be writing when this test
  // ends, and a closed number would be handed to the next test's pipe, which
  // would then receive the rest of this line.
}

}  // namespace
}  // namespace korvella::mcp
