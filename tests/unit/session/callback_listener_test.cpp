/*
 * Raw client sockets drive the callback listener over loopback, to pin down when serve_until
 * returns and what each connection reads back. A test calls serve_until on its own thread, or
 * through serve_in_background when clients must act while it runs. The listener hands what it read
 * to test_reply, which picks the bytes to answer and, for a POST, the token that ends the wait.
 * Clients can connect and send before anyone serves, because the kernel queues connections on a
 * listening socket.
 */
#include "session/callback_listener.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace korvella::session::challenge {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A client connection to 127.0.0.1:port; its reads give up after ten seconds.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Without this limit a listener that never closes would hang the test; with it, read_all returns
  // what it has and the comparison fails.
  const timeval limit{.tv_sec = 10, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return fd;
}

void send_text(int fd, std::string_view text) {
  // MSG_NOSIGNAL turns a send to a closed connection into an error, where SIGPIPE would end the
  // whole test process. A failed ASSERT leaves only this helper, so the calling test goes on.
  ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Everything until the listener closes its side.
std::string read_all(int fd) {
  std::string text;
  char buffer[256];
  // Zero is the listener's close and -1 an error or the read timeout; both end the loop, so a
  // timeout looks like a shorter text.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

constexpr std::string_view k_accepted = "HTTP/1.1 204 No Content\r\n\r\n";
constexpr std::string_view k_not_found = "HTTP/1.1 404 Not Found\r\n\r\n";
constexpr std::string_view k_bad = "HTTP/1.1 400 Bad Request\r\n\r\n";

// A POST delivers its body as the token; any other request is not found.
CallbackReply test_reply(const CallbackRequestReader::Outcome& request) {
  // k_bad is sent from here alone, so a client that reads it shows that the listener passed on a
  // failed outcome, even for a connection that sent nothing. Without a token the wait goes on.
  if (!request) return {std::string(k_bad), std::nullopt};
  if (request->method != "POST") return {std::string(k_not_found), std::nullopt};
  return {std::string(k_accepted), SecretString(request->body)};
}

// The task holds the listener by reference, so the listener has to outlive the future. Callers
// declare the future second, so it is destroyed first, and the destructor of a std::async future
// waits for the task: a test that fails early can still take until the deadline.
std::future<std::optional<SecretString>> serve_in_background(CallbackListener& listener,
                                                             Clock::time_point deadline,
                                                             Clock::duration read_limit) {
  return std::async(std::launch::async, [&listener, deadline, read_limit] {
    return listener.serve_until(deadline, test_reply, read_limit);
  });
}

std::string listener_post(std::string_view token) {
  return "POST /callback HTTP/1.1\r\nContent-Length: " + std::to_string(token.size()) + "\r\n\r\n" +
         std::string(token);
}

TEST(CallbackListener, ServesARequestOnLoopbackAndEndsWithItsToken) {
  auto listener = CallbackListener::open();
  ASSERT_TRUE(listener);
  ASSERT_NE(listener->port(), 0);
  const int client = connect_to(listener->port());
  send_text(client, listener_post("tok"));
  const auto token = listener->serve_until(Clock::now() + seconds(5), test_reply);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->view(), "tok");
  EXPECT_EQ(read_all(client), k_accepted);
  ::close(client);
}

TEST(CallbackListener, AWaitWithoutConnectionsEndsAtTheDeadline) {
  auto listener = CallbackListener::open();
  ASSERT_TRUE(listener);
  const auto start = Clock::now();
  EXPECT_FALSE(listener->serve_until(start + milliseconds(100), test_reply));
  EXPECT_GE(Clock::now() - start, milliseconds(100));
  EXPECT_LT(Clock::now() - start, seconds(2));
}

TEST(CallbackListener, ASilentConnectionCannotOutlastTheDeadline) {
  auto listener = CallbackListener::open();
  ASSERT_TRUE(listener);
  const int client = connect_to(listener->port());  // connects, then sends nothing
  const auto deadline = Clock::now() + milliseconds(200);
  EXPECT_FALSE(listener->serve_until(deadline, test_reply));
  EXPECT_LT(Clock::now() - deadline, seconds(1));
  EXPECT_EQ(read_all(client), k_bad);
  ::close(client);
}

TEST(CallbackListener, ASilentConnectionIsAnsweredAfterItsReadLimitAndTheWaitGoesOn) {
  auto listener = CallbackListener::open();
  ASSERT_TRUE(listener);
  // The deadline is far beyond the read limit, so an answer after about 150 ms can only come from
  // the limit.
  auto served = serve_in_background(*listener, Clock::now() + seconds(60), milliseconds(150));
  const auto start = Clock::now();
  const int silent = connect_to(listener->port());
  EXPECT_EQ(read_all(silent), k_bad);
  EXPECT_GE(Clock::now() - start, milliseconds(150));
  EXPECT_LT(Clock::now() - start, seconds(5));

  const int client = connect_to(listener->port());
  send_text(client, listener_post("later"));
  const auto token = served.get();
  ASSERT_TRUE(token);
  EXPECT_EQ(token->view(), "later");
  ::close(client);
  ::close(silent);
}

TEST(CallbackListener, IdleConnectionsCannotKeepTheRealRequestOut) {
  auto listener = CallbackListener::open();
  ASSERT_TRUE(listener);
  // Served one at a time, forty idle connections would hold the post back for
  // forty read limits (400 s); read together, they cost nothing.
  auto served = serve_in_background(*listener, Clock::now() + seconds(120), k_connection_read_limit);
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) idle.push_back(connect_to(listener->port()));
  const auto start = Clock::now();
  const int client = connect_to(listener->port());
  send_text(client, listener_post("through"));
  // Five seconds is half of one read limit, so the post cannot have waited for even one idle
  // connection to run out.
  ASSERT_EQ(served.wait_for(seconds(5)), std::future_status::ready);
  EXPECT_LT(Clock::now() - start, seconds(5));
  const auto token = served.get();
  ASSERT_TRUE(token);
  EXPECT_EQ(token->view(), "through");
  EXPECT_EQ(read_all(client), k_accepted);
  // The ones pushed out to make room were answered and closed.
  EXPECT_EQ(read_all(idle.front()), k_bad);
  ::close(client);
  for (int fd : idle) ::close(fd);
}

TEST(CallbackListener, RequestsArrivingInPiecesOnSeveralConnectionsAreEachReadWhole) {
  auto listener = CallbackListener::open();
  ASSERT_TRUE(listener);
  auto served = serve_in_background(*listener, Clock::now() + seconds(30), seconds(10));
  const int slow = connect_to(listener->port());
  const std::string request = listener_post("pieces");
  send_text(slow, request.substr(0, 20));  // the head is not complete yet
  const int other = connect_to(listener->port());
  send_text(other, "OPTIONS /callback HTTP/1.1\r\n\r\n");
  EXPECT_EQ(read_all(other), k_not_found);  // answered while the first still waits

  const int cut = connect_to(listener->port());  // ends its side before the head is complete
  // Closing only the sending side leaves the socket readable, so the 400 can still arrive.
  send_text(cut, "POST /callback HTTP/1.1\r\nContent-Le");
  ::shutdown(cut, SHUT_WR);
  EXPECT_EQ(read_all(cut), k_bad);

  // The request is 52 bytes long, so 32 single-byte sends with 2 ms pauses take at least 64 ms,
  // far below the ten-second limit. The listener has to have kept this connection's first 20 bytes
  // while it answered the other two.
  for (std::size_t at = 20; at < request.size(); ++at) {
    send_text(slow, request.substr(at, 1));
    std::this_thread::sleep_for(milliseconds(2));
  }
  const auto token = served.get();
  ASSERT_TRUE(token);
  EXPECT_EQ(token->view(), "pieces");
  EXPECT_EQ(read_all(slow), k_accepted);
  for (int fd : {slow, other, cut}) ::close(fd);
}

}  // namespace
}  // namespace korvella::session::challenge
