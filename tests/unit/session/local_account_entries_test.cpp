/*
 * Runs forget_account_locally on an in-memory store and checks which entries go, which stay and
 * which failures come back. The tests start from the same two accounts, add a profile entry, extra
 * spellings or refusals, and then look at the stored text directly. The second account has entries
 * of the same shape as the forgotten one, so a removal that reaches too far shows up as well as
 * one that stops short.
 */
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

// Both accounts get the same seven entries: a password, a chunk count, one chunk, and a key and a
// token for each of two agents.
RecordingStore store_of_two_accounts() {
  RecordingStore store;
  for (std::string_view email : {k_email, std::string_view("kept@example.com")}) {
    store.put(k_password_service, email, "pw");
    // The count "1" must match the single chunk put on the next line, because clearing a token
    // cache deletes as many chunks as the count says.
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
  // The profile names the account being forgotten, so it has to go too; the next test has the same
  // entry naming the other account, and there it stays.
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
    // Both accounts use the agent ids a1 and a2, so a removal that matched the agent id without
    // the email would fail here.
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
  // The store refuses by user name whatever the service, so one refused name gives two failures,
  // with the password's second. ASSERT ends the test before failures[1] could be indexed in a
  // shorter list.
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_NE(failures[1].display().find("stored password delete failed"), std::string::npos);
  EXPECT_TRUE(store.text(k_profile_service, k_profile_user));
  EXPECT_FALSE(store.text(k_agent_key_service, "gone@example.com#a1"));
  // Agent entries go only for the ids the caller passes: a2 was not passed, so its key stays
  // although the account is forgotten.
  EXPECT_TRUE(store.text(k_agent_key_service, "gone@example.com#a2"));
}

// A login under another spelling of the email kept its entries under that
// spelling; the account is one, and all of them go. Another account's stay.
TEST(ForgetAccountLocally, RemovesTheEntriesOfEverySpellingOfTheEmail) {
  RecordingStore store = store_of_two_accounts();
  // The first spelling differs from k_email in letter case, the second in the blanks around it, so
  // the match has to ignore both.
  const std::string spellings[] = {"Gone@Example.com", " gone@example.com "};
  for (const std::string& spelling : spellings) {
    store.put(k_password_service, spelling, "pw");
    store.put(k_token_cache_service, spelling, "1");
    store.put(k_token_cache_service, token_chunk_user(spelling, 0), R"({"token_type":"Bearer"})");
    store.put(k_agent_key_service, spelling + "#a1", "{}");
  }
  // A third spelling, used for no other entry yet: the profile is matched as loosely as the rest.
  store.put(k_profile_service, k_profile_user, R"({"email":"GONE@example.com","api_url":"https://a"})");
  const std::string agents[] = {"a1"};
  EXPECT_TRUE(forget_account_locally(store, k_email, agents).empty());
  for (const std::string& spelling : spellings) {
    EXPECT_FALSE(store.text(k_password_service, spelling)) << spelling;
    EXPECT_FALSE(store.text(k_token_cache_service, spelling)) << spelling;
    EXPECT_FALSE(store.text(k_token_cache_service, token_chunk_user(spelling, 0))) << spelling;
    EXPECT_FALSE(store.text(k_agent_key_service, spelling + "#a1")) << spelling;
  }
  EXPECT_FALSE(store.text(k_profile_service, k_profile_user));
  EXPECT_TRUE(store.text(k_password_service, "kept@example.com"));
  EXPECT_TRUE(store.text(k_token_cache_service, token_chunk_user("kept@example.com", 0)));

  // A store that cannot list its entries: the spellings known without it still go, and the listing's
  // failure is reported.
  store.put(k_password_service, "GONE@example.com", "pw");
  // This spelling is neither the email passed in nor the one in the profile, so without a listing
  // nothing leads to it and it is expected to stay. The one put just before equals the profile's
  // email and is still found.
  store.put(k_password_service, "Gone@Example.com", "pw");
  store.put(k_profile_service, k_profile_user, R"({"email":"GONE@example.com","api_url":"https://a"})");
  store.refuse_listing = true;
  const auto failures = forget_account_locally(store, k_email, {});
  // The refused listing adds one failure and does not stop the deletions checked below.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(
      failures[0].display(),
      "configuration error: the entries of other spellings of gone@example.com could not be listed: store "
      "refused");
  EXPECT_FALSE(store.text(k_password_service, "GONE@example.com"));
  EXPECT_TRUE(store.text(k_password_service, "Gone@Example.com"));
}

}  // namespace
}  // namespace korvella::session
