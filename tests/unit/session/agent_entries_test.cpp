/*
 * Checks that an agent's key and token are saved under the email, a # and the agent id, so that
 * another email finds no token, and that a refused write comes back as an error saying which of
 * the two failed.
 */
#include "session/agent_entries.hpp"

#include <gtest/gtest.h>

#include "session/recording_store.hpp"

namespace korvella::session {
namespace {

using testing::RecordingStore;

TEST(AgentEntries, StoredUnderEmailHashAgentAndDeletedTwice) {
  RecordingStore store;
  ASSERT_TRUE(store_agent_key(store, "me@example.com", "0190-agent", "{bundle}"));
  ASSERT_TRUE(store_agent_token(store, "me@example.com", "0190-agent", "agent-token"));
  EXPECT_EQ(store.text(k_agent_key_service, "me@example.com#0190-agent"), "{bundle}");
  EXPECT_EQ(load_agent_token(store, "me@example.com", "0190-agent")->view(), "agent-token");
  EXPECT_FALSE(load_agent_token(store, "other@example.com", "0190-agent"));
  // The second round finds nothing to delete and must still succeed.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(delete_agent_key(store, "me@example.com", "0190-agent"));
    EXPECT_TRUE(delete_agent_token(store, "me@example.com", "0190-agent"));
  }
  EXPECT_FALSE(load_agent_key(store, "me@example.com", "0190-agent"));
  // Writes are refused by full user name, here for agent x.
  store.refuse_writes.insert("me@example.com#x");
  EXPECT_EQ(store_agent_token(store, "me@example.com", "x", "t").error().message(),
            "agent token storage failed: store refused");
  EXPECT_EQ(store_agent_key(store, "me@example.com", "x", "t").error().message(),
            "agent key storage failed: store refused");
}

}  // namespace
}  // namespace korvella::session
