/*
 * Checks how the one profile entry is saved, loaded and cleared, including texts that are no
 * profile and a store that refuses.
 */
#include "session/profile.hpp"

#include <gtest/gtest.h>

#include "session/recording_store.hpp"

namespace korvella::session {
namespace {

using testing::RecordingStore;

TEST(Profile, SavedCompactlyAndLoadedBack) {
  RecordingStore store;
  ASSERT_TRUE(save_profile(store, Profile{"b@example.com", "https://api.example"}));
  // The whole text is compared, so the field order and the absence of spaces are part of the
  // stored format.
  EXPECT_EQ(store.text(k_profile_service, k_profile_user),
            R"({"email":"b@example.com","api_url":"https://api.example"})");
  const auto profile = load_profile(store);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->email, "b@example.com");
  EXPECT_EQ(profile->api_url, "https://api.example");
}

TEST(Profile, UnreadableTextIsNoProfile) {
  // In turn: api_url missing, JSON that is no object, JSON cut off, and api_url of the wrong type.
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
  // The entry is already gone, and clearing an absent profile still counts as success.
  EXPECT_TRUE(clear_profile(store));
  store.refuse_writes.insert("default");
  const auto saved = save_profile(store, Profile{"a", "b"});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "profile write failed: store refused");
  store.refuse_deletes.insert("default");
  EXPECT_EQ(clear_profile(store).error().message(), "profile clear failed: store refused");
}

}  // namespace
}  // namespace korvella::session
