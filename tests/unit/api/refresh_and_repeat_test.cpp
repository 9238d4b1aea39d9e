/*
 * Drives send_with_refresh against a scripted loopback server and checks when it renews the token
 * and what it sends the second time. A client built on the server's address is wrapped in a
 * FakeTokenSession and handed to the call, with the request shape as template argument. The
 * replies steer the path: a 401 leads to one renewal, and only a successful renewal leads to a
 * second request. The tests then read the session's renewal counter and the requests the server
 * recorded.
 */
#include "api/refresh_and_repeat.hpp"

#include <gtest/gtest.h>

#include "api/idempotency_key.hpp"
#include "support/api_fakes.hpp"
#include "support/loopback_server.hpp"

namespace korvella::api {
namespace {

using testing::FakeRetryTiming;
using testing::FakeTokenSession;
using testing::in_order;
using testing::LoopbackServer;
using testing::reply;
using testing::ScriptedReply;

const ScriptedReply k_unauthorized = reply(401, "token expired");
const ScriptedReply k_ok = reply(200, R"({"id":"ok"})");
const JsonBody k_body = {{"name", "n"}};

TEST(RefreshAndRepeat, A401RenewsOnceAndRepeatsWithTheNewToken) {
  LoopbackServer server(in_order({k_unauthorized, k_ok}));
  FakeRetryTiming timing;
  FakeTokenSession session(testing::test_client(server.base_url(), timing));
  auto r = send_with_refresh<post_json>(session, "/api/tasks", k_body, testing::id_decoder());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, "ok");
  EXPECT_EQ(session.refreshes, 1);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The fake hands out tok-1 until it is renewed and tok-2 afterwards, so the second header proves
  // that the token is read again for the repeat.
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-2");
  EXPECT_EQ(requests[0].body, requests[1].body);
  EXPECT_EQ(requests[1].body, R"({"name":"n"})");
}

TEST(RefreshAndRepeat, ASecond401IsReturnedAfterExactlyOneRenewal) {
  // The script has one reply but two requests are expected, so the test relies on the server
  // serving its last reply again.
  LoopbackServer server(in_order({k_unauthorized}));
  FakeRetryTiming timing;
  FakeTokenSession session(testing::test_client(server.base_url(), timing));
  auto r = send_with_refresh<get_json>(session, "/api/tasks/t", {}, testing::id_decoder());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_api_status(401));
  EXPECT_EQ(r.error().message(), "token expired");
  EXPECT_EQ(session.refreshes, 1);
  EXPECT_EQ(server.request_count(), 2u);
}

TEST(RefreshAndRepeat, AFailedRenewalEndsTheCallWithItsOwnError) {
  // The first failure is a 401 like the server's own but with another message. The status alone
  // could not tell which of the two came back, so the debug texts are compared.
  const CliError failures[] = {CliError::api(401, "refresh token revoked"), CliError::unauthorized()};
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.debug());
    LoopbackServer server(in_order({k_unauthorized, k_ok}));
    FakeRetryTiming timing;
    FakeTokenSession session(testing::test_client(server.base_url(), timing));
    // With a refusal set, the renewal fails with this error; the attempt still counts in
    // refreshes.
    session.refusal = failure;
    auto r = send_with_refresh<delete_no_content>(session, "/api/tasks/t", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().debug(), failure.debug());
    EXPECT_EQ(session.refreshes, 1);
    EXPECT_EQ(server.request_count(), 1u);  // the first request is not sent again
  }
}

TEST(RefreshAndRepeat, AnAgentSessionGetsUnauthorizedAfterOneRequest) {
  LoopbackServer server(in_order({k_unauthorized, k_ok}));
  FakeRetryTiming timing;
  FakeTokenSession agent(testing::test_client(server.base_url(), timing));
  agent.refusal = CliError::unauthorized();
  auto r = send_with_refresh<get_bytes>(agent, "/api/attachments/a/content", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "could not unlock: invalid credentials or unreadable key material");
  EXPECT_EQ(server.request_count(), 1u);
}

TEST(RefreshAndRepeat, OtherStatusesAreReturnedAtOnceWithoutRenewal) {
  for (int status : {403, 404, 409, 500, 429}) {
    SCOPED_TRACE(status);
    LoopbackServer server(in_order({reply(status, "no")}));
    FakeRetryTiming timing;
    FakeTokenSession session(testing::test_client(server.base_url(), timing));
    auto r = send_with_refresh<put_json>(session, "/api/account/profile", k_body, testing::id_decoder());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_api_status(static_cast<std::uint16_t>(status)));
    EXPECT_EQ(session.refreshes, 0);
    // A 429 is repeated by the retry loop beneath the refresh step until k_max_sendings is used
    // up. The other statuses get one request.
    EXPECT_EQ(server.request_count(), status == 429 ? k_max_sendings : 1u);
  }
}

TEST(RefreshAndRepeat, AConflictIsAnAnswerNotAReasonToRenew) {
  LoopbackServer server(in_order({reply(409, R"({"overlaps":[]})")}));
  FakeRetryTiming timing;
  FakeTokenSession session(testing::test_client(server.base_url(), timing));
  auto r = send_with_refresh<patch_json_conflict_aware>(session, "/api/calendar-blocks/b", k_body,
                                                        testing::id_decoder());
  // The conflict-aware shape turns a 409 into a successful result that holds a Conflict, so there
  // is no error for the caller to see here.
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::holds_alternative<Conflict>(*r));
  EXPECT_EQ(session.refreshes, 0);
}

TEST(RefreshAndRepeat, TheBillingWriteRepeatsWithTheSameIdempotencyKey) {
  LoopbackServer server(in_order({k_unauthorized, k_ok}));
  FakeRetryTiming timing;
  FakeTokenSession session(testing::test_client(server.base_url(), timing));
  // The key is made once, outside the call. A fresh key for the repeat would make one write look
  // like two to a server that tells writes apart by key.
  auto key = new_idempotency_key();
  ASSERT_TRUE(send_with_refresh<post_json_idempotent>(session, "/api/orgs/o/billing/seats", {k_body, key},
                                                      testing::id_decoder()));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Idempotency-Key"), key);
  EXPECT_EQ(requests[1].header("Idempotency-Key"), key);
}

TEST(RefreshAndRepeat, TheUploadSendsTheWholeFormAgain) {
  LoopbackServer server(in_order({k_unauthorized, k_ok}));
  FakeRetryTiming timing;
  FakeTokenSession session(testing::test_client(server.base_url(), timing));
  std::vector<std::uint8_t> file(10000, 0xAB);
  auto r = send_with_refresh<upload_attachment>(session, "/api/tasks/t/attachments",
                                                {file, "sealed", "a1", "image/png"}, testing::id_decoder());
  ASSERT_TRUE(r) << r.error().display();
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The multipart boundary is named in the Content-Type header, so each body is split with the
  // header of its own request. The parts are compared, not the raw bodies, whose boundaries may
  // differ.
  auto first = testing::parse_multipart(requests[0].header("Content-Type").value_or(""), requests[0].body);
  auto second = testing::parse_multipart(requests[1].header("Content-Type").value_or(""), requests[1].body);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(first[i].body, second[i].body);
  // Part 0 is the file. Its full 10000 bytes show that the repeat starts again from the beginning
  // of the data.
  EXPECT_EQ(second[0].body.size(), 10000u);
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-2");
}

}  // namespace
}  // namespace korvella::api
