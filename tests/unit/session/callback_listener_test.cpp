#include "session/callback_listener.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace korvella::session::challenge {
namespace {

// A client connection to 127.0.0.1:port.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return fd;
}

std::string read_all(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

TEST(CallbackListener, ServesARequestOnLoopback) {
  auto listener = CallbackListener::open();
  ASSERT_TRUE(listener);
  ASSERT_NE(listener->port(), 0);
  const int client = connect_to(listener->port());
  const std::string request = "POST /callback HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}";
  ASSERT_EQ(::write(client, request.data(), request.size()), static_cast<ssize_t>(request.size()));

  auto accepted = listener->accept_until(Clock::now() + std::chrono::seconds(5));
  ASSERT_EQ(accepted.outcome, CallbackListener::Wait::connection);
  auto read = read_callback_request([&](std::span<char> out) { return accepted.connection->read_some(out); });
  ASSERT_TRUE(read);
  EXPECT_EQ(read->body, "{}");
  accepted.connection->write_and_finish("HTTP/1.1 204 No Content\r\n\r\n");
  EXPECT_EQ(read_all(client), "HTTP/1.1 204 No Content\r\n\r\n");
  ::close(client);
}

TEST(CallbackListener, AWaitEndsAtTheDeadline) {
  auto listener = CallbackListener::open();
  ASSERT_TRUE(listener);
  const auto start = Clock::now();
  const auto accepted = listener->accept_until(start + std::chrono::milliseconds(100));
  EXPECT_EQ(accepted.outcome, CallbackListener::Wait::timed_out);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST(CallbackListener, ASilentConnectionCannotOutlastTheDeadline) {
  auto listener = CallbackListener::open();
  ASSERT_TRUE(listener);
  const int client = connect_to(listener->port());  // connects, then sends nothing
  const auto deadline = Clock::now() + std::chrono::milliseconds(200);
  auto accepted = listener->accept_until(deadline);
  ASSERT_EQ(accepted.outcome, CallbackListener::Wait::connection);
  const auto read =
      read_callback_request([&](std::span<char> out) { return accepted.connection->read_some(out); });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), BadRequest::unreadable);
  EXPECT_LT(Clock::now() - deadline, std::chrono::seconds(1));
  ::close(client);
}

TEST(CallbackListener, ASilentConnectionIsDroppedLongBeforeTheOverallDeadline) {
  auto listener = CallbackListener::open();
  ASSERT_TRUE(listener);
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  const int silent = connect_to(listener->port());
  const auto start = Clock::now();
  auto first = listener->accept_until(deadline, std::chrono::milliseconds(150));
  ASSERT_EQ(first.outcome, CallbackListener::Wait::connection);
  const auto read =
      read_callback_request([&](std::span<char> out) { return first.connection->read_some(out); });
  ASSERT_FALSE(read);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));

  // The wait goes on: the next connection is served.
  const int client = connect_to(listener->port());
  const std::string request = "OPTIONS /callback HTTP/1.1\r\n\r\n";
  ASSERT_EQ(::write(client, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  auto second = listener->accept_until(deadline, std::chrono::milliseconds(150));
  ASSERT_EQ(second.outcome, CallbackListener::Wait::connection);
  EXPECT_TRUE(read_callback_request([&](std::span<char> out) { return second.connection->read_some(out); }));
  ::close(client);
  ::close(silent);
}

}  // namespace
}  // namespace korvella::session::challenge
