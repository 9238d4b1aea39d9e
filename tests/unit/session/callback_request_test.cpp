/*
 * Request text goes to a CallbackRequestReader in pieces, and the tests check when it answers and
 * with what. read_pieces returns two layers: an empty optional means the reader still wants bytes,
 * while a filled one holds either the request or the BadRequest that refuses it. That is why the
 * tests check both `request` and `*request` before they look at a field.
 */
#include "session/callback_request.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace korvella::session::challenge {
namespace {

// Feeds the pieces to a reader as a connection would deliver them, each in reads
// of at most k_read_piece_bytes. None while the reader still waits for more.
std::optional<CallbackRequestReader::Outcome> read_pieces(const std::vector<std::string>& pieces) {
  CallbackRequestReader reader;
  for (const std::string& piece : pieces) {
    for (std::size_t at = 0; at < piece.size(); at += k_read_piece_bytes) {
      // The first answer ends the feeding, so later pieces never reach the reader.
      if (auto done = reader.add(std::string_view(piece).substr(at, k_read_piece_bytes))) return done;
    }
  }
  return std::nullopt;
}

TEST(CallbackRequestReader, ReadsHeadAndExactlyTheAnnouncedBody) {
  // Header names match in any case, and the length may have blanks around it and a plus sign. Five
  // bytes are announced: "hel" from one piece and "lo" from the next; what follows stays out of
  // the body.
  const auto request =
      read_pieces({"POST /callback?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://a\r\n",
                   "content-LENGTH:  +5 \r\norigin: http://localhost:3000\r\n\r\nhel", "loEXTRA BYTES"});
  ASSERT_TRUE(request && *request);
  EXPECT_EQ((*request)->method, "POST");
  EXPECT_EQ((*request)->target, "/callback?x=1");
  EXPECT_EQ((*request)->origin, "http://localhost:3000");  // the last one counts
  EXPECT_EQ((*request)->content_length, 5u);
  EXPECT_EQ((*request)->body, "hello");
}

TEST(CallbackRequestReader, NoContentLengthMeansAnEmptyBody) {
  // Chunked coding is not interpreted: the body's size comes from Content-Length, so the chunk
  // text after the head is ignored.
  const auto request =
      read_pieces({"POST /callback HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"});
  ASSERT_TRUE(request && *request);
  EXPECT_EQ((*request)->body, "");
  EXPECT_FALSE((*request)->origin);
}

TEST(CallbackRequestReader, FindsABlankLineSplitAcrossPieces) {
  for (const char* split : {"\r", "\r\n", "\r\n\r"}) {
    const std::string head = "OPTIONS /callback HTTP/1.1\r\n";
    // With "\r" the first piece stops one byte short of the blank line and the "\n" that completes
    // it opens the next, so the search must reach back into earlier bytes.
    const auto request = read_pieces({head + split, std::string("\r\n\r\n").substr(std::strlen(split))});
    ASSERT_TRUE(request) << "split after " << std::strlen(split) << " bytes";
    ASSERT_TRUE(*request);
    EXPECT_EQ((*request)->method, "OPTIONS");
  }
  // A head of several pieces, one byte at a time.
  const std::string whole = "POST /callback HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}";
  std::vector<std::string> bytes;
  for (char c : whole) bytes.emplace_back(1, c);
  const auto request = read_pieces(bytes);
  ASSERT_TRUE(request && *request);
  EXPECT_EQ((*request)->body, "{}");
}

TEST(CallbackRequestReader, WaitsWhileTheRequestIsIncomplete) {
  const std::vector<std::vector<std::string>> incomplete = {
      {},
      {"GET / HTTP/1.1\r\n"},
      {"GET / HT", "TP/1.1\r\n\r"},
      {"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"},
      {"GET / HTTP/1.1\r\nX: " + std::string(16364, 'a')},  // 16383 bytes without a blank line
  };
  // The check is on the outer layer, so a refusal would fail here as well as a finished request.
  for (const auto& pieces : incomplete)
    EXPECT_FALSE(read_pieces(pieces)) << ::testing::PrintToString(pieces).substr(0, 60);
}

TEST(CallbackRequestReader, RefusesWhatCannotBeReadOrIsTooLarge) {
  const std::string big_head = "GET / HTTP/1.1\r\nX: " + std::string(16384, 'a');
  // 18446744073709551616 is 2^64 and does not fit, so it is a bad length. One less does fit, but
  // adding the 57-byte head would wrap around to 56 and pass a plain sum check, so it must come
  // out as too_large. Both too_large cases are refused on the announced length, before a body byte
  // arrives.
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    BadRequest expected;
  } cases[] = {
      {"no blank line in 16384 bytes", {big_head}, BadRequest::head_too_large},
      {"head not UTF-8", {"GET /\xff HTTP/1.1\r\n\r\n"}, BadRequest::head_not_utf8},
      {"no target", {"GET\r\n\r\n"}, BadRequest::no_request_line},
      {"blank request line", {"\r\n\r\n"}, BadRequest::no_request_line},
      {"letter in length", {"POST / HTTP/1.1\r\nContent-Length: 1a\r\n\r\n"}, BadRequest::bad_content_length},
      {"empty length", {"POST / HTTP/1.1\r\nContent-Length:\r\n\r\n"}, BadRequest::bad_content_length},
      {"negative length", {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n"}, BadRequest::bad_content_length},
      {"length beyond 64 bits",
       {"POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n"},
       BadRequest::bad_content_length},
      {"head plus body over the limit",
       {"POST / HTTP/1.1\r\nContent-Length: 16384\r\n\r\n"},
       BadRequest::too_large},
      {"length that would wrap around",
       {"POST / HTTP/1.1\r\nContent-Length: 18446744073709551615\r\n\r\n"},
       BadRequest::too_large},
  };
  for (const auto& c : cases) {
    const auto request = read_pieces(c.pieces);
    ASSERT_TRUE(request) << c.name;
    ASSERT_FALSE(*request) << c.name;
    EXPECT_EQ(request->error(), c.expected) << c.name;
  }
}

TEST(CallbackRequestReader, HeadAndBodyExactlyAtTheLimitAreRead) {
  // 42 + 16342 = 16384, so head and body together fill the limit exactly.
  const std::string head = "POST / HTTP/1.1\r\nContent-Length: 16342\r\n\r\n";
  ASSERT_EQ(head.size(), 42u);
  const auto request = read_pieces({head + std::string(16342, 'b')});
  ASSERT_TRUE(request && *request);
  EXPECT_EQ((*request)->body.size(), 16342u);
}

}  // namespace
}  // namespace korvella::session::challenge
