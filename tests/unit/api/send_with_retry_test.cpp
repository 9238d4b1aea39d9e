/*
 * Checks which answers are sent again, how long the client waits in between and what each repeat
 * carries. Scripted servers answer 429 one or more times, and FakeRetryTiming records the
 * requested waits instead of sleeping, so the schedule can be compared exactly. The wait comes
 * from Retry-After when that header can be read and otherwise doubles with each repeat, with a
 * jitter added on top. Only the test on the real clock spends the time. Other statuses, a refused
 * connection and the upload must end after one attempt.
 */
#include "api/send_with_retry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "api/attachment_transfer.hpp"
#include "api/request_shapes.hpp"
#include "support/api_fakes.hpp"
#include "support/loopback_server.hpp"

namespace korvella::api {
namespace {

using std::chrono::milliseconds;
using testing::FakeRetryTiming;
using testing::in_order;
using testing::LoopbackServer;
using testing::ScriptedReply;

// Without an argument the reply has no Retry-After header at all. An empty string still adds the
// header, with an empty value, which is a separate case below.
ScriptedReply too_many(std::optional<std::string> retry_after = std::nullopt) {
  ScriptedReply r = testing::reply(429, "slow down");
  if (retry_after) r.headers.emplace_back("Retry-After", *retry_after);
  return r;
}

const ScriptedReply k_ok_reply = testing::reply(200, R"({"id":"t1"})");

// The waits of a call that gives up: one second doubled each time, 31 seconds in all. Five waits
// lie between six sendings, and none follows the last.
std::vector<milliseconds> doubling_waits() {
  return {milliseconds(1000), milliseconds(2000), milliseconds(4000), milliseconds(8000),
          milliseconds(16000)};
}

TEST(SendWithRetry, RetryAfterNumbersSetTheWaitWithinBounds) {
  struct Case {
    std::string header;
    long expected_ms;
  };
  // Waits are held between 1 and 60 seconds: "0" is raised to 1000 ms, and "61" is lowered to
  // 60000 ms. One leading plus sign and surrounding blanks or tabs are accepted. The last value is
  // the largest 64-bit unsigned number; it still parses and is then capped.
  const Case cases[] = {{"0", 1000},   {"1", 1000},     {"600", 60000},
                        {"60", 60000}, {"61", 60000},   {"+3", 3000},
                        {" 7 ", 7000}, {"\t12", 12000}, {"18446744073709551615", 60000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    LoopbackServer server(in_order({too_many(c.header), k_ok_reply}));
    FakeRetryTiming timing;
    auto client = testing::test_client(server.base_url(), timing);
    auto id = send<get_json>(client, "/api/tasks/t1", "tok", {}, testing::id_decoder());
    ASSERT_TRUE(id) << id.error().display();
    EXPECT_EQ(*id, "t1");
    // The exact match holds because a FakeRetryTiming made without an argument adds no jitter.
    EXPECT_EQ(timing.waits(), std::vector<milliseconds>{milliseconds(c.expected_ms)});
    EXPECT_EQ(server.request_count(), 2u);
  }
}

TEST(SendWithRetry, UnreadableRetryAfterFallsBackToDoublingWaits) {
  // None of these counts as a number of seconds, not even the HTTP date. 18446744073709551616 is
  // one more than 64 bits can hold, so it is rejected as unreadable, whereas the value one below
  // it is capped at 60 seconds.
  const std::optional<std::string> cases[] = {std::nullopt,
                                              "-1",
                                              "1.5",
                                              "Wed, 21 Oct 2015 07:28:00 GMT",
                                              "\xC3\xA9",
                                              "3\x01",
                                              "123456789012345678901",
                                              "18446744073709551616",
                                              "+",
                                              "",
                                              "++1"};
  for (const auto& header : cases) {
    SCOPED_TRACE(header.value_or("(absent)"));
    // One scripted reply has to serve six requests, so this relies on the server repeating its
    // last one.
    LoopbackServer server(in_order({too_many(header)}));
    FakeRetryTiming timing;
    auto client = testing::test_client(server.base_url(), timing);
    auto id = send<get_json>(client, "/api/tasks/t1", "tok", {}, testing::id_decoder());
    ASSERT_FALSE(id);
    // Six sendings, five waits; the sixth answer's 429 reaches the caller.
    EXPECT_TRUE(id.error().is_api_status(429)) << id.error().debug();
    EXPECT_EQ(id.error().message(), "slow down");
    EXPECT_EQ(server.request_count(), 6u);
    EXPECT_EQ(timing.waits(), doubling_waits());
  }
}

TEST(SendWithRetry, JitterAddsTheWallClockNanosModulo250AsMilliseconds) {
  // An empty nanos stands for a clock that gives no reading; the wait then gets no jitter.
  struct Case {
    std::optional<std::uint32_t> nanos;
    long extra_ms;
  };
  // 999999999 modulo 250 is 249, 1000007 leaves 7 and 500 leaves 0. The remainder is then taken as
  // milliseconds, so the jitter stays below 250 ms.
  const Case cases[] = {{999'999'999, 249}, {250 * 4'000 + 7, 7}, {500, 0}, {std::nullopt, 0}};
  for (const auto& c : cases) {
    LoopbackServer server(in_order({too_many("2"), too_many(), k_ok_reply}));
    FakeRetryTiming timing(c.nanos);
    auto client = testing::test_client(server.base_url(), timing);
    ASSERT_TRUE(send<get_json>(client, "/api/x", "tok", {}, testing::id_decoder()));
    // The second wait has no Retry-After: counter 1 doubles to 2 seconds.
    EXPECT_EQ(timing.waits(),
              (std::vector<milliseconds>{milliseconds(2000 + c.extra_ms), milliseconds(2000 + c.extra_ms)}));
  }
}

TEST(SendWithRetry, OnlyStatus429IsRepeated) {
  for (int status : {500, 503, 401, 409}) {
    // The second reply would succeed, so a wrongful repeat would turn the expected error into a
    // result.
    LoopbackServer server(in_order({testing::reply(status, "no"), k_ok_reply}));
    FakeRetryTiming timing;
    auto client = testing::test_client(server.base_url(), timing);
    auto id = send<get_json>(client, "/api/x", "tok", {}, testing::id_decoder());
    ASSERT_FALSE(id);
    EXPECT_TRUE(id.error().is_api_status(static_cast<std::uint16_t>(status)));
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_TRUE(timing.waits().empty());
  }
}

TEST(SendWithRetry, ARefusedConnectionIsReportedAtOnce) {
  FakeRetryTiming timing;
  auto base = "http://127.0.0.1:" + std::to_string(testing::closed_port());
  auto client = testing::test_client(base, timing);
  auto id = send<get_json>(client, "/api/x?cursor=secret", "tok", {}, testing::id_decoder());
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().kind(), CliError::Kind::Http);
  // The address in the message ends before the question mark: the query, here the cursor, must not
  // appear in error texts.
  EXPECT_TRUE(id.error().message().starts_with("error sending request for url (" + base + "/api/x): "))
      << id.error().message();
  EXPECT_EQ(id.error().message().find('\n'), std::string::npos);
  EXPECT_TRUE(timing.waits().empty());
}

TEST(SendWithRetry, ARepeatCarriesTheSameBodyTokenAndIdempotencyKey) {
  LoopbackServer server(in_order({too_many("1"), too_many("1"), k_ok_reply}));
  FakeRetryTiming timing;
  auto client = testing::test_client(server.base_url(), timing);
  JsonBody body = {{"seats", 4}, {"note", "x"}};
  ASSERT_TRUE(send<post_json_idempotent>(client, "/api/orgs/o/billing/seats", "tok-1", {body, "cli-key-1"},
                                         testing::id_decoder()));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The loop covers the first sending as well as both repeats. The count of one below also rules
  // out a repeat that adds the key a second time.
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, R"({"seats":4,"note":"x"})");
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(r.header("Idempotency-Key"), "cli-key-1");
    EXPECT_EQ(r.header_count("Idempotency-Key"), 1u);
  }
}

TEST(SendWithRetry, TheUploadIsSentOnceEvenWhenAnswered429) {
  // The success queued behind the 429 would be returned if the upload went through the retry loop.
  // The caller gets the 429 instead, although Retry-After was readable.
  LoopbackServer server(in_order({too_many("1"), k_ok_reply}));
  FakeRetryTiming timing;
  auto client = testing::test_client(server.base_url(), timing);
  const std::vector<std::uint8_t> file = {1, 2, 3};
  auto created =
      send<upload_attachment>(client, "/api/tasks/t/attachments", "tok",
                              {file, "c2VhbGVk", std::nullopt, std::nullopt}, testing::id_decoder());
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().is_api_status(429));
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_TRUE(timing.waits().empty());
}

TEST(SendWithRetry, WaitsForRealOnTheRealClock) {
  LoopbackServer server(in_order({too_many("0"), k_ok_reply}));
  // new_client takes no timing object, so this client really sleeps.
  auto client = new_client(server.base_url());
  ASSERT_TRUE(client);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(send<get_json>(*client, "/api/x", "tok", {}, testing::id_decoder()));
  auto elapsed = std::chrono::steady_clock::now() - start;
  // "0" waits one second plus a jitter below a quarter second.
  EXPECT_GE(elapsed, milliseconds(1000));
  // The longest planned wait is just under 1250 ms; the other 500 ms leave room for two requests
  // and a busy machine.
  EXPECT_LT(elapsed, milliseconds(1250 + 500));
  EXPECT_EQ(server.request_count(), 2u);
}

TEST(RetryAfterSeconds, ReadsTheFirstHeaderOnly) {
  // The two names differ only in case and so count as the same header. The first value wins, not
  // the larger or the last.
  Answer answer(429, {{"retry-after", "5"}, {"Retry-After", "9"}}, "");
  EXPECT_EQ(retry_after_seconds(answer), 5u);
  EXPECT_EQ(retry_after_seconds(Answer(429, {}, "")), std::nullopt);
}

}  // namespace
}  // namespace korvella::api
