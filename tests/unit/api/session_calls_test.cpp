/*
 * Checks two calls that a session needs outside the general request shapes: asking for the client
 * version and fetching an agent's sealed key. Each call runs against a scripted server, and both
 * the decoded result and the Authorization header sent are compared.
 */
#include "api/session_calls.hpp"

#include <gtest/gtest.h>

#include "support/api_fakes.hpp"
#include "support/loopback_server.hpp"

namespace korvella::api {
namespace {

TEST(GetClientVersion, AsksWithoutAuthorization) {
  testing::LoopbackServer server(
      testing::in_order({testing::reply(200, R"({"current":"1.4.0","minimum":"1.2.0"})")}));
  testing::FakeRetryTiming timing;
  auto version = get_client_version(testing::test_client(server.base_url(), timing));
  ASSERT_TRUE(version) << version.error().display();
  EXPECT_EQ(version->minimum, "1.2.0");
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/api/meta/client");
  // This call takes no token, so the header must be missing altogether, not merely empty.
  EXPECT_EQ(sent[0].header_count("Authorization"), 0u);
}

TEST(GetAgentSealedDek, A404MeansNoKeyAndOtherFailuresStayErrors) {
  struct Case {
    int status;
    std::string body;
    std::string outcome;  // the key, "none", or the error's display text
  };
  // A 404 is a successful answer without a key, while a 401 stays an error. The last row is a 200
  // that lacks the sealedDek field and must fail in decoding, not pass as "none".
  const Case cases[] = {
      {200, R"({"sealedDek":"c2VhbGVk"})", "c2VhbGVk"},
      {404, "no key sealed", "none"},
      {401, "revoked", "api error 401: revoked"},
      {200, R"({"sealed":"x"})", "json error: error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    testing::LoopbackServer server(testing::in_order({testing::reply(c.status, c.body)}));
    testing::FakeRetryTiming timing;
    auto sealed = get_agent_sealed_dek(testing::test_client(server.base_url(), timing), "agent-tok");
    // Folds the three possible results into one string: an error gives its display text, a present
    // key its value, and an empty optional "none".
    const std::string outcome = !sealed ? sealed.error().display() : *sealed ? (*sealed)->sealed_dek : "none";
    EXPECT_EQ(outcome, c.outcome);
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer agent-tok");
  }
}

}  // namespace
}  // namespace korvella::api
