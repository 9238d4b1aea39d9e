/*
 * Checks that a request answered 401 is sent once more with a renewed token, and that the rest of
 * the request stays as it was. A scripted server supplies the replies and keeps what it received,
 * while ScriptedSession supplies the client, the current token and a renewal that succeeds or
 * fails on demand. A test makes one call through a wrapper, then compares the returned result, the
 * session's renewal count and the requests the server saw. Replies are listed in the order the
 * requests arrive, so k_ok after k_unauthorized answers the repeat.
 */
#include "endpoints/refresh_wrappers.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "api/idempotency_key.hpp"
#include "support/api_fakes.hpp"
#include "support/loopback_server.hpp"

namespace korvella::endpoints {
namespace {

using testing::FakeRetryTiming;
using testing::in_order;
using testing::LoopbackServer;
using testing::reply;
using testing::ScriptedReply;

// A session whose renewal is scripted: it counts renewals and either installs
// the next token or fails with the given error.
class ScriptedSession : public TokenSession {
 public:
  // Without refresh_error each renewal succeeds; with one, each renewal fails with a copy of that
  // same error.
  ScriptedSession(api::ApiClient client, std::optional<CliError> refresh_error = std::nullopt)
      : m_client(std::move(client)), m_refresh_error(std::move(refresh_error)) {}
  const api::ApiClient& client() const override { return m_client; }
  SecretString access_token() const override { return SecretString(m_token); }
  Result<void> refresh() override {
    // Counted before the failure check, so a failed renewal shows up in refreshes too. The count
    // also numbers the token: the first success installs "renewed-1", which tells the repeat apart
    // from the first request, sent with "expired".
    ++refreshes;
    if (m_refresh_error) return std::unexpected(*m_refresh_error);
    m_token = "renewed-" + std::to_string(refreshes);
    return {};
  }
  int refreshes = 0;

 private:
  api::ApiClient m_client;
  std::string m_token = "expired";
  std::optional<CliError> m_refresh_error;
};

const ScriptedReply k_unauthorized = reply(401, "token expired");
const ScriptedReply k_ok = reply(200, R"({"id":"ok"})");
const JsonBody k_body = {{"name", "n"}};

TEST(RefreshAndRepeat, A401RenewsOnceAndRepeatsWithTheNewToken) {
  LoopbackServer server(in_order({k_unauthorized, k_ok}));
  FakeRetryTiming timing;
  ScriptedSession session(testing::test_client(server.base_url(), timing));
  auto r = post_with_refresh(session, "/api/tasks", k_body, testing::id_decoder());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, "ok");
  EXPECT_EQ(session.refreshes, 1);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer expired");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer renewed-1");
  // The repeat must carry the body again, not just the headers; comparing with the first request
  // and with the literal text rules out both requests being equally empty.
  EXPECT_EQ(requests[0].body, requests[1].body);
  EXPECT_EQ(requests[1].body, R"({"name":"n"})");
}

TEST(RefreshAndRepeat, ASecond401IsReturnedAfterExactlyOneRenewal) {
  // One reply is scripted but two requests are expected, so the test relies on in_order giving its
  // last reply again: the repeat gets a 401 as well.
  LoopbackServer server(in_order({k_unauthorized}));
  FakeRetryTiming timing;
  ScriptedSession session(testing::test_client(server.base_url(), timing));
  auto r = get_with_refresh(session, "/api/tasks/t", testing::id_decoder());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_api_status(401));
  EXPECT_EQ(r.error().message(), "token expired");
  EXPECT_EQ(session.refreshes, 1);
  EXPECT_EQ(server.request_count(), 2u);
}

TEST(RefreshAndRepeat, AFailedRenewalEndsTheCallWithItsOwnError) {
  // The first failure is itself an API 401. It must end the call like the other one, and not be
  // taken for an expired access token that calls for a further renewal.
  const CliError failures[] = {CliError::api(401, "refresh token revoked"), CliError::unauthorized()};
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.debug());
    // k_ok waits as the second reply, so a repeat sent after the failed renewal would succeed and
    // trip ASSERT_FALSE.
    LoopbackServer server(in_order({k_unauthorized, k_ok}));
    FakeRetryTiming timing;
    ScriptedSession session(testing::test_client(server.base_url(), timing), failure);
    auto r = delete_with_refresh(session, "/api/tasks/t");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().debug(), failure.debug());
    EXPECT_EQ(session.refreshes, 1);
    EXPECT_EQ(server.request_count(), 1u);  // the first request is not sent again
  }
}

TEST(RefreshAndRepeat, AnAgentSessionGetsUnauthorizedAfterOneRequest) {
  LoopbackServer server(in_order({k_unauthorized, k_ok}));
  FakeRetryTiming timing;
  ScriptedSession agent(testing::test_client(server.base_url(), timing), CliError::unauthorized());
  auto r = get_bytes_with_refresh(agent, "/api/attachments/a/content");
  ASSERT_FALSE(r);
  // The caller sees the renewal's error here, not the "token expired" text that came with the 401.
  EXPECT_EQ(r.error().display(), "could not unlock: invalid credentials or unreadable key material");
  EXPECT_EQ(server.request_count(), 1u);
}

TEST(RefreshAndRepeat, OtherStatusesAreReturnedAtOnceWithoutRenewal) {
  for (int status : {403, 404, 409, 500, 429}) {
    SCOPED_TRACE(status);
    LoopbackServer server(in_order({reply(status, "no")}));
    FakeRetryTiming timing;
    ScriptedSession session(testing::test_client(server.base_url(), timing));
    auto r = put_with_refresh(session, "/api/account/profile", k_body, testing::id_decoder());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_api_status(static_cast<std::uint16_t>(status)));
    EXPECT_EQ(session.refreshes, 0);
    // A 429 is sent again by the client itself, up to k_max_sendings times in all, and still
    // without a renewal. The other statuses reach the server once.
    EXPECT_EQ(server.request_count(), status == 429 ? api::k_max_sendings : 1u);
  }
}

TEST(RefreshAndRepeat, AConflictIsAnAnswerNotAReasonToRenew) {
  LoopbackServer server(in_order({reply(409, R"({"overlaps":[]})")}));
  FakeRetryTiming timing;
  ScriptedSession session(testing::test_client(server.base_url(), timing));
  auto r =
      patch_conflict_aware_with_refresh(session, "/api/calendar-blocks/b", k_body, testing::id_decoder());
  // The conflict-aware call turns a 409 into a successful result that holds api::Conflict, whereas
  // the plain PUT above returns the same status as an error.
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::holds_alternative<api::Conflict>(*r));
  EXPECT_EQ(session.refreshes, 0);
}

TEST(RefreshAndRepeat, TheBillingWriteRepeatsWithTheSameIdempotencyKey) {
  LoopbackServer server(in_order({k_unauthorized, k_ok}));
  FakeRetryTiming timing;
  ScriptedSession session(testing::test_client(server.base_url(), timing));
  // The key is made once by the caller and passed in, so the renewal has no chance to draw a new
  // one; two different keys would make the repeat look like a second billing write.
  auto key = api::new_idempotency_key();
  ASSERT_TRUE(
      post_idempotent_with_refresh(session, "/api/orgs/o/billing/seats", k_body, key, testing::id_decoder()));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Idempotency-Key"), key);
  EXPECT_EQ(requests[1].header("Idempotency-Key"), key);
}

TEST(RefreshAndRepeat, TheUploadSendsTheWholeFormAgain) {
  LoopbackServer server(in_order({k_unauthorized, k_ok}));
  FakeRetryTiming timing;
  ScriptedSession session(testing::test_client(server.base_url(), timing));
  std::vector<std::uint8_t> file(10000, 0xAB);
  auto r = upload_with_refresh(session, "/api/tasks/t/attachments", file, "sealed", std::string("a1"),
                               std::string("image/png"), testing::id_decoder());
  ASSERT_TRUE(r) << r.error().display();
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  auto first = testing::parse_multipart(requests[0].header("Content-Type").value_or(""), requests[0].body);
  auto second = testing::parse_multipart(requests[1].header("Content-Type").value_or(""), requests[1].body);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  // The decoded parts are compared, not the raw bodies, because a multipart boundary is free to
  // differ between two sendings.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(first[i].body, second[i].body);
  // Part 0 is the file; its full 10000 bytes in the second request show that the first sending did
  // not use up the data.
  EXPECT_EQ(second[0].body.size(), 10000u);
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer renewed-1");
}

TEST(RefreshAndRepeat, TheEmptyObjectPostSendsBraces) {
  LoopbackServer server(in_order({reply(204)}));
  FakeRetryTiming timing;
  ScriptedSession session(testing::test_client(server.base_url(), timing));
  ASSERT_TRUE(post_empty_object_with_refresh(session, "/api/orgs/o/key-rotation/finish"));
  EXPECT_EQ(server.requests().at(0).body, "{}");
}

}  // namespace
}  // namespace korvella::endpoints
