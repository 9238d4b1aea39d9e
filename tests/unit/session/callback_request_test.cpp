#include "session/callback_request.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korvella::session::challenge {
namespace {

// A connection that delivers the given pieces (each at most one read), then ends
// or fails; it records the size of every read asked for.
struct ScriptedConnection {
  std::vector<std::string> pieces;
  bool fail_at_end = false;
  std::size_t next = 0;
  std::size_t offset = 0;
  std::vector<std::size_t> asked = {};

  ReadSome reader() {
    return [this](std::span<char> out) -> std::optional<std::size_t> {
      asked.push_back(out.size());
      if (next == pieces.size()) return fail_at_end ? std::nullopt : std::optional<std::size_t>(0);
      const std::string& piece = pieces[next];
      const std::size_t n = std::min(out.size(), piece.size() - offset);
      std::copy_n(piece.data() + offset, n, out.data());
      offset += n;
      if (offset == piece.size()) ++next, offset = 0;
      return n;
    };
  }
};

std::expected<CallbackRequest, BadRequest> read_pieces(std::vector<std::string> pieces,
                                                       bool fail_at_end = false) {
  ScriptedConnection connection{std::move(pieces), fail_at_end};
  return read_callback_request(connection.reader());
}

TEST(ReadCallbackRequest, ReadsHeadAndExactlyTheAnnouncedBody) {
  const auto request =
      read_pieces({"POST /callback?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://a\r\n",
                   "content-LENGTH:  +5 \r\norigin: http://localhost:3000\r\n\r\nhel", "loEXTRA BYTES"});
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "POST");
  EXPECT_EQ(request->target, "/callback?x=1");
  EXPECT_EQ(request->origin, "http://localhost:3000");  // the last one counts
  EXPECT_EQ(request->content_length, 5u);
  EXPECT_EQ(request->body, "hello");
}

TEST(ReadCallbackRequest, NoContentLengthMeansAnEmptyBody) {
  const auto request =
      read_pieces({"POST /callback HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"});
  ASSERT_TRUE(request);
  EXPECT_EQ(request->body, "");
  EXPECT_FALSE(request->origin);
}

TEST(ReadCallbackRequest, ReadsInPiecesOfAtMost1024Bytes) {
  ScriptedConnection connection{{std::string("GET / HTTP/1.1\r\nX: ") + std::string(3000, 'a') + "\r\n\r\n"}};
  ASSERT_TRUE(read_callback_request(connection.reader()));
  for (std::size_t asked : connection.asked) EXPECT_EQ(asked, k_read_piece_bytes);
}

TEST(ReadCallbackRequest, RefusesWhatCannotBeReadOrIsTooLarge) {
  const std::string big_head = "GET / HTTP/1.1\r\nX: " + std::string(16384, 'a');
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    bool fail_at_end;
    BadRequest expected;
  } cases[] = {
      {"ends before the blank line", {"GET / HTTP/1.1\r\n"}, false, BadRequest::unreadable},
      {"read failure", {"GET / HT"}, true, BadRequest::unreadable},
      {"nothing at all", {}, false, BadRequest::unreadable},
      {"no blank line in 16384 bytes", {big_head}, false, BadRequest::head_too_large},
      {"head not UTF-8", {"GET /\xff HTTP/1.1\r\n\r\n"}, false, BadRequest::head_not_utf8},
      {"no target", {"GET\r\n\r\n"}, false, BadRequest::no_request_line},
      {"blank request line", {"\r\n\r\n"}, false, BadRequest::no_request_line},
      {"letter in length",
       {"POST / HTTP/1.1\r\nContent-Length: 1a\r\n\r\n"},
       false,
       BadRequest::bad_content_length},
      {"empty length", {"POST / HTTP/1.1\r\nContent-Length:\r\n\r\n"}, false, BadRequest::bad_content_length},
      {"negative length",
       {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n"},
       false,
       BadRequest::bad_content_length},
      {"length beyond 64 bits",
       {"POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n"},
       false,
       BadRequest::bad_content_length},
      {"head plus body over the limit",
       {"POST / HTTP/1.1\r\nContent-Length: 16384\r\n\r\n"},
       false,
       BadRequest::too_large},
      {"length that would wrap around",
       {"POST / HTTP/1.1\r\nContent-Length: 18446744073709551615\r\n\r\n"},
       false,
       BadRequest::too_large},
      {"body cut short", {"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"}, false, BadRequest::unreadable},
  };
  for (const auto& c : cases) {
    const auto request = read_pieces(c.pieces, c.fail_at_end);
    ASSERT_FALSE(request) << c.name;
    EXPECT_EQ(request.error(), c.expected) << c.name;
  }
}

TEST(ReadCallbackRequest, HeadAndBodyExactlyAtTheLimitAreRead) {
  const std::string head = "POST / HTTP/1.1\r\nContent-Length: 16342\r\n\r\n";
  ASSERT_EQ(head.size(), 42u);
  const auto request = read_pieces({head + std::string(16342, 'b')});
  ASSERT_TRUE(request);
  EXPECT_EQ(request->body.size(), 16342u);
}

}  // namespace
}  // namespace korvella::session::challenge
