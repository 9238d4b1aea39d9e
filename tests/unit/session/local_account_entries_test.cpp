#include "session/local_account_entries.hpp"

#include <gtest/gtest.h>

#include "session/account_password.hpp"
#include "session/agent_entries.hpp"
#include "session/profile.hpp"
#include "session/recording_store.hpp"
#include "session/token_cache.hpp"

namespace korvella::session {
namespace {

using testing::RecordingStore;

constexpr std::string_view k_email = "gone@example.com";

RecordingStore store_of_two_accounts() {
  RecordingStore store;
  for (std::string_view email : {k_email, std::string_view("kept@example.com")}) {
    store.put(k_password_service, email, "pw");
    store.put(k_token_cache_service, email, "1");
    store.put(k_token_cache_service, token_chunk_user(email, 0), R"({"token_type":"Bearer"})");
    for (std::string_view agent : {"a1", "a2"}) {
      store.put(k_agent_key_service, std::string(email) + "#" + std::string(agent), "{}");
      store.put(k_agent_token_service, std::string(email) + "#" + std::string(agent), "t");
    }
  }
  return store;
}

TEST(ForgetAccountLocally, RemovesEveryEntryOfThatAccountAndNoOther) {
  RecordingStore store = store_of_two_accounts();
  store.put(k_profile_service, k_profile_user, R"({"email":"gone@example.com","api_url":"https://a"})");
  const std::string agents[] = {"a1", "a2"};
  EXPECT_TRUE(forget_account_locally(store, k_email, agents).empty());
  EXPECT_FALSE(store.text(k_password_service, k_email));
  EXPECT_FALSE(store.text(k_token_cache_service, k_email));
  EXPECT_FALSE(store.text(k_token_cache_service, token_chunk_user(k_email, 0)));
  EXPECT_FALSE(store.text(k_profile_service, k_profile_user));
  for (std::string_view agent : {"a1", "a2"}) {
    EXPECT_FALSE(store.text(k_agent_key_service, "gone@example.com#" + std::string(agent)));
    EXPECT_FALSE(store.text(k_agent_token_service, "gone@example.com#" + std::string(agent)));
    EXPECT_TRUE(store.text(k_agent_key_service, "kept@example.com#" + std::string(agent)));
  }
  EXPECT_TRUE(store.text(k_password_service, "kept@example.com"));
  EXPECT_TRUE(store.text(k_token_cache_service, "kept@example.com"));
}

TEST(ForgetAccountLocally, KeepsTheProfileOfAnotherAccountAndGoesOnAfterAFailure) {
  RecordingStore store = store_of_two_accounts();
  store.put(k_profile_service, k_profile_user, R"({"email":"kept@example.com","api_url":"https://a"})");
  // Neither the token count nor the stored password (both under the bare email) can be removed.
  store.refuse_deletes.insert(std::string(k_email));
  const std::string agents[] = {"a1"};
  const auto failures = forget_account_locally(store, k_email, agents);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_NE(failures[1].display().find("stored password delete failed"), std::string::npos);
  EXPECT_TRUE(store.text(k_profile_service, k_profile_user));
  EXPECT_FALSE(store.text(k_agent_key_service, "gone@example.com#a1"));
  EXPECT_TRUE(store.text(k_agent_key_service, "gone@example.com#a2"));
}

}  // namespace
}  // namespace korvella::session
