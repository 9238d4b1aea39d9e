/*
 * The profile, the account password and the agent keys and tokens are written to a RecordingStore
 * and read back through the session functions. The store finds an entry by service and user, so
 * the tests can look at the raw text, plant an entry, or make writes or deletes fail for one user.
 * Clearing a profile or agent entry that is already gone succeeds, and a refusal by the store
 * comes back with a prefix that names the operation.
 */
#include <gtest/gtest.h>

#include "session/account_password.hpp"
#include "session/agent_entries.hpp"
#include "session/profile.hpp"
#include "session/recording_store.hpp"
#include "support/scoped_env.hpp"

namespace korvella::session {
namespace {

using testing::RecordingStore;
using korvella::testing::ScopedEnv;

TEST(Profile, SavedCompactlyAndLoadedBack) {
  RecordingStore store;
  ASSERT_TRUE(save_profile(store, Profile{"b@example.com", "https://api.example"}));
  EXPECT_EQ(store.text(k_profile_service, k_profile_user),
            R"({"email":"b@example.com","api_url":"https://api.example"})");
  const auto profile = load_profile(store);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->email, "b@example.com");
  EXPECT_EQ(profile->api_url, "https://api.example");
}

TEST(Profile, UnreadableTextIsNoProfile) {
  // A missing field, an array, cut-off JSON and a number in place of a string end the same way, as
  // no profile.
  for (const char* text : {R"({"email":"a"})", "[]", "{", R"({"email":"a","api_url":1})"}) {
    RecordingStore store;
    store.put(k_profile_service, k_profile_user, text);
    EXPECT_FALSE(load_profile(store)) << text;
  }
}

TEST(Profile, ClearingTwiceSucceedsAndAFailedWriteIsReported) {
  RecordingStore store;
  ASSERT_TRUE(save_profile(store, Profile{"a", "b"}));
  EXPECT_TRUE(clear_profile(store));
  EXPECT_TRUE(clear_profile(store));
  // Refusals go by the user part of an entry, and the profile is kept under "default".
  store.refuse_writes.insert("default");
  const auto saved = save_profile(store, Profile{"a", "b"});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "profile write failed: store refused");
  store.refuse_deletes.insert("default");
  EXPECT_EQ(clear_profile(store).error().message(), "profile clear failed: store refused");
}

TEST(ResolveAccountPassword, GivenThenEnvironmentThenStore) {
  const std::string email = "me@example.com";
  RecordingStore store;
  ASSERT_TRUE(store_account_password(store, email, "stored pw"));
  {
    ScopedEnv env("KORVELLA_PASSWORD", "  env pw ");
    EXPECT_EQ(resolve_account_password(store, email, SecretString("given"))->view(), "given");
    // An empty given password is passed over as if none were given, while blanks in the
    // environment's value are kept.
    EXPECT_EQ(resolve_account_password(store, email, SecretString(""))->view(), "  env pw ");
    EXPECT_EQ(resolve_account_password(store, email, std::nullopt)->view(), "  env pw ");
  }
  {
    ScopedEnv env("KORVELLA_PASSWORD", "");
    EXPECT_EQ(resolve_account_password(store, email, std::nullopt)->view(), "stored pw");
  }
  ScopedEnv env("KORVELLA_PASSWORD", std::nullopt);
  EXPECT_EQ(resolve_account_password(store, email, std::nullopt)->view(), "stored pw");
  // Replaces "stored pw": an empty stored value counts as none, so the last source fails too and
  // the error tells how to supply a password.
  store.put(k_password_service, email, "");
  const auto none = resolve_account_password(store, email, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), CliError::Kind::Config);
  EXPECT_EQ(
      none.error().message(),
      "no account password found: pass it explicitly, set KORVELLA_PASSWORD, or store it in the OS keychain "
      "(service 'korvella-mcp', user = account email)");
}

TEST(AgentEntries, StoredUnderEmailHashAgentAndDeletedTwice) {
  RecordingStore store;
  ASSERT_TRUE(store_agent_key(store, "me@example.com", "0190-agent", "{bundle}"));
  ASSERT_TRUE(store_agent_token(store, "me@example.com", "0190-agent", "agent-token"));
  // The user part is email, '#' and agent id, so one agent id under two emails makes two entries;
  // the lookup with the other email therefore finds nothing.
  EXPECT_EQ(store.text(k_agent_key_service, "me@example.com#0190-agent"), "{bundle}");
  EXPECT_EQ(load_agent_token(store, "me@example.com", "0190-agent")->view(), "agent-token");
  EXPECT_FALSE(load_agent_token(store, "other@example.com", "0190-agent"));
  // The second pass deletes entries that the first has already removed.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(delete_agent_key(store, "me@example.com", "0190-agent"));
    EXPECT_TRUE(delete_agent_token(store, "me@example.com", "0190-agent"));
  }
  EXPECT_FALSE(load_agent_key(store, "me@example.com", "0190-agent"));
  // One refusal covers both writes below, as key and token share this user part and differ by
  // service.
  store.refuse_writes.insert("me@example.com#x");
  EXPECT_EQ(store_agent_token(store, "me@example.com", "x", "t").error().message(),
            "agent token storage failed: store refused");
  EXPECT_EQ(store_agent_key(store, "me@example.com", "x", "t").error().message(),
            "agent key storage failed: store refused");
}

TEST(Credentials, TwoAccountsSideBySide) {
  RecordingStore store;
  ASSERT_TRUE(store_account_password(store, "a@example.com", "pa"));
  ASSERT_TRUE(store_account_password(store, "b@example.com", "pb"));
  // The environment ranks above the store, so a value there would hide both stored passwords.
  ScopedEnv env("KORVELLA_PASSWORD", std::nullopt);
  EXPECT_EQ(resolve_account_password(store, "a@example.com", std::nullopt)->view(), "pa");
  EXPECT_EQ(resolve_account_password(store, "b@example.com", std::nullopt)->view(), "pb");
}

}  // namespace
}  // namespace korvella::session
