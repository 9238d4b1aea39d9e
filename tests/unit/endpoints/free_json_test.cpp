/*
 * Tests the two calls that exchange untyped JSON, one reading and one posting, through a fake
 * session and a loopback server. They take a ready path and return whatever value the answer
 * holds, so the checks are about the path, the body, the token and the error kind.
 */
#include "endpoints/free_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/endpoint_harness.hpp"
#include "support/loopback_server.hpp"

namespace korvella::endpoints {
namespace {

using namespace testing;

// Session is built from server and timing, so it must stay the last member declared.
struct FreeJsonHarness {
  explicit FreeJsonHarness(std::vector<ScriptedReply> replies)
      : server(in_order(std::move(replies))), session(test_client(server.base_url(), timing)) {}
  LoopbackServer server;
  FakeRetryTiming timing;
  FakeTokenSession session;
};

// The query must arrive unescaped, as part of the given path. The answer is an array with a nested
// null, which shows that no particular shape is required.
TEST(FreeJson, GetsThePathAsGivenAndReadsAnyValue) {
  FreeJsonHarness h({reply(200, R"([{"id":"a","x":[1,{"y":null}]}])")});
  auto value = get_json_value(h.session, "/api/calendars?includeArchived=true");
  ASSERT_TRUE(value) << value.error().display();
  EXPECT_EQ(*value, nlohmann::json::parse(R"([{"id":"a","x":[1,{"y":null}]}])"));
  const auto requests = h.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/calendars?includeArchived=true");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-1");
}

// A success status doesn't excuse an unreadable body: nothing at all, a cut-off object, a trailing
// comma and a cut-off literal all give a Json error, after a 200 as after a 201. Each call gets
// its own harness because each scripts a single reply.
TEST(FreeJson, AnEmptyOrBrokenAnswerIsAJsonError) {
  for (std::string body : {"", "{", "[1,]", "nul"}) {
    SCOPED_TRACE(body);
    FreeJsonHarness h({reply(200, body)});
    auto got = get_json_value(h.session, "/api/tasks/");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), CliError::Kind::Json);
    FreeJsonHarness p({reply(201, body)});
    auto posted = post_json_value(p.session, "/api/labels/", nlohmann::json::object());
    ASSERT_FALSE(posted);
    EXPECT_EQ(posted.error().kind(), CliError::Kind::Json);
  }
}

TEST(FreeJson, PostsTheValueAndRepeatsItAfterARefresh) {
  FreeJsonHarness h({reply(401, "expired"), reply(201, R"({"id":"l1"})")});
  const auto row = nlohmann::json::parse(R"({"id":"l1","encryptedContent":"c","n":[1,2]})");
  auto answer = post_json_value(h.session, "/api/labels/", row);
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ((*answer)["id"], "l1");
  const auto requests = h.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/labels/");
    // Parsing before comparing makes the check independent of key order and spacing. It runs for
    // both requests, so the repeat after the 401 must carry the full value again.
    EXPECT_EQ(nlohmann::json::parse(request.body), row);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
  }
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-2");
}

}  // namespace
}  // namespace korvella::endpoints
