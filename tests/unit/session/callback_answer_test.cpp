/*
 * Checks how a callback that receives a token from the challenge page answers. answer_callback
 * turns a request into a status, an optional token and flags for preflight and origin, and
 * response_text writes the HTTP text, naming the origin only when it is allowed. A token comes
 * back only when the body carries the expected state.
 */
#include "session/callback_answer.hpp"

#include <gtest/gtest.h>

namespace korvella::session::challenge {
namespace {

constexpr const char* k_page = "https://challenge.example";
constexpr const char* k_state = "AAAAAAAAAAAAAAAAAAAAAAAA";
// Expected in each response text below, also when the origin is refused or absent.
constexpr const char* k_fixed_lines =
    "Access-Control-Allow-Methods: POST, OPTIONS\r\n"
    "Access-Control-Allow-Headers: content-type\r\n"
    "Access-Control-Allow-Private-Network: true\r\n";

TEST(IsAllowedOrigin, OnlyThePageItselfAndLocalPages) {
  const struct {
    const char* origin;
    bool allowed;
  } cases[] = {
      {"https://challenge.example", true},
      {"http://localhost", true},
      {"http://localhost:5173", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.0.0.1", true},
      {"https://evil.example", false},
      {"https://challenge.example.evil.example", false},
      {"https://challenge.example:8443", false},
      {"http://challenge.example", false},
      {"http://localhost:", false},
      {"http://localhost:80a", false},
      {"http://localhost:3000/path", false},
      {"http://user@localhost", false},
      {"http://localhost?x", false},
      {"http://127.0.0.2:80", false},
      {"http://[::1]:80", false},
      {"http://LOCALHOST", false},
      {"https://localhost", false},
      {"null", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_allowed_origin(c.origin, k_page), c.allowed) << c.origin;
}

TEST(ResponseText, PreflightFromALocalOrigin) {
  // HTTP does not allow Content-Length in a 204 reply, so that line is absent here, unlike in the
  // refusals below. Vary tells caches that the reply depends on the origin it echoes.
  EXPECT_EQ(response_text(204, "No Content", "http://localhost:5173", true, k_page),
            std::string("HTTP/1.1 204 No Content\r\nConnection: close\r\n"
                        "Access-Control-Allow-Origin: http://localhost:5173\r\nVary: Origin\r\n") +
                k_fixed_lines + "Access-Control-Max-Age: 600\r\n\r\n");
}

TEST(ResponseText, RefusedOriginGetsTheFixedLinesOnly) {
  EXPECT_EQ(response_text(403, "Forbidden", "https://evil.example", false, k_page),
            std::string("HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n") +
                k_fixed_lines + "\r\n");
  // A request with no origin gets the same header lines as one whose origin is refused.
  EXPECT_EQ(response_text(400, "Bad Request", std::nullopt, false, k_page),
            std::string("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n") +
                k_fixed_lines + "\r\n");
}

CallbackRequest post(std::string body, std::string target = "/callback") {
  // Items in braces are evaluated from left to right, so body.size() is read before body is moved
  // from; the arguments of a plain function call would not guarantee that order.
  return CallbackRequest{"POST", std::move(target), "https://challenge.example", body.size(),
                         std::move(body)};
}

TEST(AnswerCallback, OnlyTheRightStateWithATokenIsAccepted) {
  const std::string right = std::string(R"({"state":")") + k_state + R"(","token":"tok 1"})";
  // Method and path come first, matched by exact case and without the query, and a mismatch gives
  // 404 whatever the body holds. A body that cannot be read as one state and one token gives 400.
  // A body that reads well but has another state or an empty token gives 403, so "AAAA", a mere
  // prefix of the state, is refused. The array form holds the state first and then the token.
  const struct {
    const char* name;
    CallbackRequest request;
    std::uint16_t status;
    bool preflight;
    std::optional<std::string> token;
  } cases[] = {
      {"preflight", {"OPTIONS", "/callback", std::nullopt, 0, ""}, 204, true, std::nullopt},
      {"right state", post(right), 204, false, "tok 1"},
      {"query ignored", post(right, "/callback?from=page"), 204, false, "tok 1"},
      {"array form", post(std::string(R"([")") + k_state + R"(","t2"])"), 204, false, "t2"},
      {"extra keys skipped", post(std::string(R"({"x":[1],"state":")") + k_state + R"(","token":"t3"})"), 204,
       false, "t3"},
      {"wrong state", post(R"({"state":"AAAAAAAAAAAAAAAAAAAAAAAB","token":"t"})"), 403, false, std::nullopt},
      {"state prefix", post(R"({"state":"AAAA","token":"t"})"), 403, false, std::nullopt},
      {"empty token", post(std::string(R"({"state":")") + k_state + R"(","token":""})"), 403, false,
       std::nullopt},
      {"not json", post("state=x&token=y"), 400, false, std::nullopt},
      {"no token", post(std::string(R"({"state":")") + k_state + R"("})"), 400, false, std::nullopt},
      {"state not text", post(R"({"state":1,"token":"t"})"), 400, false, std::nullopt},
      {"duplicate key", post(std::string(R"({"state":")") + k_state + R"(","token":"a","token":"b"})"), 400,
       false, std::nullopt},
      {"trailing data", post(right + " x"), 400, false, std::nullopt},
      {"empty body", post(""), 400, false, std::nullopt},
      {"get", {"GET", "/callback", std::nullopt, 0, ""}, 404, false, std::nullopt},
      {"lower-case post", {"post", "/callback", std::nullopt, 0, right}, 404, false, std::nullopt},
      {"other path", post(right, "/callback/x"), 404, false, std::nullopt},
      {"path case", post(right, "/Callback"), 404, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const CallbackAnswer answer = answer_callback(c.request, k_state);
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(answer.preflight, c.preflight) << c.name;
    // Refusals echo the origin too, because a browser lets a page read the status only when its
    // origin is named in the reply.
    EXPECT_TRUE(answer.echo_origin) << c.name;
    // Stops the test on a mismatch, since the lines after it read the answer's token without
    // checking that it is there.
    ASSERT_EQ(answer.token.has_value(), c.token.has_value()) << c.name;
    if (c.token) {
      EXPECT_EQ(answer.token->view(), *c.token) << c.name;
    }
  }
}

TEST(AnswerCallback, UnreadableRequestIsA400WithoutOrigin) {
  const CallbackAnswer answer = answer_bad_request();
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.reason, "Bad Request");
  EXPECT_FALSE(answer.echo_origin);
  EXPECT_FALSE(answer.token);
}

}  // namespace
}  // namespace korvella::session::challenge
