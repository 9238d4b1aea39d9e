/*
 * Checks that a refresh that fails leaves the session's tokens untouched, both for an agent
 * session, which is turned down, and for a session whose request finds no server.
 */
#include "session/session.hpp"

#include <gtest/gtest.h>

namespace korvella::session {
namespace {

// Nothing listens here; an agent session must refuse before sending anything.
Session agent_session() {
  auto client = api::new_client("http://127.0.0.1:9");
  EXPECT_TRUE(client);
  records::TokenResponse tokens;
  tokens.token_type = "Bearer";
  tokens.access_token = SecretString("agent-token");
  return Session{.client = std::move(*client),
                 .email = "me@example.com",
                 .tokens = std::move(tokens),
                 .dek = {},
                 .org_keys = {},
                 .key_material = std::nullopt,
                 .agent_x25519_sk = SecretBytes(32, 1)};
}

TEST(SessionRefresh, AnAgentSessionIsRefusedAndKeepsItsToken) {
  Session session = agent_session();
  const auto renewed = refresh(session);
  ASSERT_FALSE(renewed);
  // The kind tells the two failures apart: a request to this address would fail as Http, as in the
  // next test, so Unauthorized means none was tried.
  EXPECT_EQ(renewed.error().kind(), CliError::Kind::Unauthorized);
  EXPECT_EQ(session.tokens.access_token.view(), "agent-token");
  EXPECT_EQ(session.tokens.token_type, "Bearer");
}

TEST(SessionRefresh, AFailedRenewalLeavesTheTokensAsTheyWere) {
  Session session = agent_session();
  // Without the agent key and with a refresh token the session may be renewed, so the call gets as
  // far as the request.
  session.agent_x25519_sk.reset();
  session.tokens.refresh_token = SecretString("refresh");
  const auto renewed = refresh(session);  // nothing listens: the request fails
  ASSERT_FALSE(renewed);
  EXPECT_EQ(renewed.error().kind(), CliError::Kind::Http);
  EXPECT_EQ(session.tokens.access_token.view(), "agent-token");
  EXPECT_EQ(session.tokens.refresh_token.view(), "refresh");
}

}  // namespace
}  // namespace korvella::session
