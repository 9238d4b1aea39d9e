/*
 * Exercises the token cache, which stores a token as JSON text cut into chunks of at most 1000
 * characters, under the email plus "#0", "#1" and so on, with the number of chunks under the bare
 * email. The tests write, read and clear through an in-memory store and compare the stored text,
 * the results and the logged order of calls. That order carries the design: the count is written
 * after the chunks, so a first write that breaks off reads as no cache, and it is deleted after
 * them, so a clearing that breaks off can be repeated.
 */
#include "session/token_cache.hpp"

#include <gtest/gtest.h>

#include "session/recording_store.hpp"

namespace korvella::session {
namespace {

using testing::RecordingStore;

constexpr std::string_view k_cache_email = "me@example.com";

// A token whose JSON text has exactly `chars` characters (all ASCII).
CachedToken token_of_length(std::size_t chars) {
  CachedToken token{"Bearer", SecretString(""), SecretString("r"), std::nullopt};
  // base is the length of the JSON around an empty access token, 61 characters here, so a length
  // of 2345 needs 2284 letters. An 'a' needs no escaping and adds exactly one character. chars
  // must not be less than base, or the unsigned subtraction wraps.
  const std::size_t base = serialize_cached_token(token).size();
  token.access_token = SecretString(std::string(chars - base, 'a'));
  return token;
}

// Counts every byte except UTF-8 continuation bytes, whose top two bits are 10, so a two-byte
// character counts once. The text must be valid UTF-8 for the result to mean characters.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST(CachedToken, SerialisesCompactlyInDeclarationOrder) {
  // The quote inside the access token checks the escaping: stored bare, it would end the JSON
  // string early.
  CachedToken token{"Bearer", SecretString("acc\"1"), SecretString("ref"), std::nullopt};
  EXPECT_EQ(serialize_cached_token(token).view(),
            R"({"token_type":"Bearer","access_token":"acc\"1","refresh_token":"ref"})");
  // The account's id goes last, where a reader of the three tokens passes over it.
  token.user_id = "u-1";
  EXPECT_EQ(serialize_cached_token(token).view(),
            R"({"token_type":"Bearer","access_token":"acc\"1","refresh_token":"ref","user_id":"u-1"})");
}

TEST(TokenCache, TheUserIdReadsBackAndACacheWithoutOneHasNone) {
  RecordingStore store;
  CachedToken token{"Bearer", SecretString("a"), SecretString("r"), "u-1"};
  ASSERT_TRUE(write_token_cache(store, k_cache_email, token));
  EXPECT_EQ(read_token_cache(store, k_cache_email)->user_id, "u-1");
  // A token without an id is stored without the field, so the id from the first write must not
  // survive the second.
  token.user_id.reset();
  ASSERT_TRUE(write_token_cache(store, k_cache_email, token));
  EXPECT_EQ(read_token_cache(store, k_cache_email)->user_id, std::nullopt);
}

TEST(SplitIntoChunks, CountsCharactersNotBytes) {
  std::string text;
  for (int i = 0; i < 750; ++i)
    text +=
        "\xc3\xa9"
        "a";  // 1500 characters, 2250 bytes
  // The first chunk takes 500 pairs, which is 1000 characters but 1500 bytes, and the second the
  // other 250 pairs. Cutting at 1000 bytes would give three chunks and split a two-byte character,
  // since 1000 = 333 * 3 + 1.
  const auto chunks = split_into_chunks(text, 1000);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(char_count(chunks[0]), 1000u);
  EXPECT_EQ(char_count(chunks[1]), 500u);
  EXPECT_EQ(std::string(chunks[0]) + std::string(chunks[1]), text);

  // An exact multiple of the limit leaves no empty chunk at the end, one character more opens a
  // third chunk, and empty text gives no chunk at all.
  EXPECT_EQ(split_into_chunks(std::string(2000, 'x'), 1000).size(), 2u);
  EXPECT_EQ(split_into_chunks(std::string(2001, 'x'), 1000).size(), 3u);
  EXPECT_EQ(split_into_chunks(std::string(999, 'x'), 1000).size(), 1u);
  EXPECT_TRUE(split_into_chunks("", 1000).empty());
}

TEST(TokenCache, A2345CharacterTokenIsThreeChunksAndReadsBack) {
  RecordingStore store;
  const CachedToken token = token_of_length(2345);
  ASSERT_EQ(serialize_cached_token(token).size(), 2345u);
  ASSERT_TRUE(write_token_cache(store, k_cache_email, token));

  // Chunks are filled in order and only the last may be short: 2345 = 1000 + 1000 + 345, hence the
  // count "3".
  EXPECT_EQ(store.text(k_token_cache_service, "me@example.com#0")->size(), 1000u);
  EXPECT_EQ(store.text(k_token_cache_service, "me@example.com#1")->size(), 1000u);
  EXPECT_EQ(store.text(k_token_cache_service, "me@example.com#2")->size(), 345u);
  EXPECT_EQ(store.text(k_token_cache_service, k_cache_email), "3");

  const auto back = read_token_cache(store, k_cache_email);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->token_type, "Bearer");
  EXPECT_EQ(back->access_token, token.access_token);
  EXPECT_EQ(back->refresh_token, token.refresh_token);
}

TEST(TokenCache, RewriteDeletesOldChunksAndCountBeforeWritingNewOnes) {
  RecordingStore store;
  // This token takes three chunks and its replacement two. The rewrite has to read the old count
  // to learn that "#2" exists, or that chunk would be left behind.
  ASSERT_TRUE(write_token_cache(store, k_cache_email, token_of_length(2500)));
  // Drops the calls of the first write, so that the comparison covers the rewrite alone.
  store.log.clear();
  ASSERT_TRUE(write_token_cache(store, k_cache_email, token_of_length(1200)));
  EXPECT_EQ(store.log, (std::vector<std::string>{
                           "read me@example.com",
                           "delete me@example.com#0",
                           "delete me@example.com#1",
                           "delete me@example.com#2",
                           "delete me@example.com",
                           "write me@example.com#0",
                           "write me@example.com#1",
                           "write me@example.com",
                       }));
  EXPECT_FALSE(store.text(k_token_cache_service, "me@example.com#2"));
  EXPECT_EQ(store.text(k_token_cache_service, k_cache_email), "2");
  EXPECT_TRUE(read_token_cache(store, k_cache_email));
}

TEST(TokenCache, BadCountsAndMissingChunksReadAsNoCache) {
  // The true count is 2, since 1500 characters make two chunks. "3" is a well-formed number but
  // asks for a chunk "#2" that was not written.
  for (const char* count : {"x", "-1", "", "0", "3", " 1"}) {
    RecordingStore store;
    ASSERT_TRUE(write_token_cache(store, k_cache_email, token_of_length(1500)));
    store.put(k_token_cache_service, k_cache_email, count);
    EXPECT_FALSE(read_token_cache(store, k_cache_email)) << '"' << count << '"';
  }
  RecordingStore store;
  ASSERT_TRUE(write_token_cache(store, k_cache_email, token_of_length(2345)));
  // The count still says 3 and the chunks on both sides are there; the gap must not be skipped
  // when joining.
  store.drop(k_token_cache_service, "me@example.com#1");
  EXPECT_FALSE(read_token_cache(store, k_cache_email));
}

TEST(TokenCache, ChunksThatAreNotATokenReadAsNoCache) {
  RecordingStore store;
  // Valid JSON in a single chunk with a matching count, but without a refresh_token.
  store.put(k_token_cache_service, "me@example.com#0", R"({"token_type":"Bearer","access_token":"a"})");
  store.put(k_token_cache_service, k_cache_email, "1");
  EXPECT_FALSE(read_token_cache(store, k_cache_email));
  // The fields are all there, but access_token appears twice; the text is refused instead of one
  // of the two values being picked.
  store.put(k_token_cache_service, "me@example.com#0",
            R"({"token_type":"B","access_token":"a","access_token":"b","refresh_token":"r"})");
  EXPECT_FALSE(read_token_cache(store, k_cache_email));
}

TEST(TokenCache, ClearingABadCountDeletesOnlyTheCount) {
  for (const char* count : {"x", "-1", ""}) {
    RecordingStore store;
    // Without a usable count there is no telling how many chunks exist, so clearing does not guess
    // at "#0". The chunk stays in the store, but with the count gone the cache reads as absent.
    store.put(k_token_cache_service, "me@example.com#0", "left over");
    store.put(k_token_cache_service, k_cache_email, count);
    ASSERT_TRUE(clear_token_cache(store, k_cache_email));
    EXPECT_EQ(store.log, (std::vector<std::string>{"read me@example.com", "delete me@example.com"}));
    EXPECT_TRUE(store.text(k_token_cache_service, "me@example.com#0"));
  }
}

TEST(TokenCache, ClearingNothingSucceeds) {
  RecordingStore store;
  // With no count stored there is nothing to delete, and that is no error.
  EXPECT_TRUE(clear_token_cache(store, k_cache_email));
}

TEST(TokenCache, ClearingDeletesEveryCountedChunkPastAMissingOne) {
  // What an earlier clearing that stopped at chunk 1 leaves: chunk 0 gone, the
  // count and the later chunks still there.
  RecordingStore store;
  ASSERT_TRUE(write_token_cache(store, k_cache_email, token_of_length(2345)));
  store.drop(k_token_cache_service, "me@example.com#0");
  store.log.clear();
  ASSERT_TRUE(clear_token_cache(store, k_cache_email));
  // The count 3 alone sets the range "#0" to "#2". Stopping at the first missing chunk would leave
  // the later ones behind once the count was deleted.
  EXPECT_EQ(store.log, (std::vector<std::string>{"read me@example.com", "delete me@example.com#0",
                                                 "delete me@example.com#1", "delete me@example.com#2",
                                                 "delete me@example.com"}));
  for (const char* user : {"me@example.com", "me@example.com#1", "me@example.com#2"})
    EXPECT_FALSE(store.text(k_token_cache_service, user)) << user;
}

TEST(TokenCache, AFailedChunkWriteLeavesNoCount) {
  RecordingStore store;
  // The token needs "#0" to "#2", so the write fails halfway, with "#0" already stored.
  store.refuse_writes.insert("me@example.com#1");
  const auto written = write_token_cache(store, k_cache_email, token_of_length(2345));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), CliError::Kind::Config);
  EXPECT_EQ(written.error().message(), "token cache write failed: store refused");
  // The count would have come last, so it was not written, and the "#0" left behind cannot be
  // taken for a token.
  EXPECT_FALSE(store.text(k_token_cache_service, k_cache_email));
  EXPECT_TRUE(store.text(k_token_cache_service, "me@example.com#0"));
  EXPECT_FALSE(read_token_cache(store, k_cache_email));
}

TEST(TokenCache, ARewriteWhoseClearingFailsStillWritesTheNewToken) {
  RecordingStore store;
  ASSERT_TRUE(write_token_cache(store, k_cache_email, token_of_length(2345)));
  // Clearing the old three chunks fails at "#2", before it gets to the count. The new token needs
  // only "#0" and "#1", and its count 2 then keeps readers away from the old "#2".
  store.refuse_deletes.insert("me@example.com#2");
  CachedToken other = token_of_length(1200);
  // The token stored first has "r" here, so the value read back shows which of the two it is.
  other.refresh_token = SecretString("s");

  ASSERT_TRUE(write_token_cache(store, k_cache_email, other));
  EXPECT_EQ(store.text(k_token_cache_service, k_cache_email), "2");
  const auto back = read_token_cache(store, k_cache_email);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->refresh_token, other.refresh_token);
}

TEST(TokenCache, AFailedDeletionStopsTheClearingAndKeepsTheCount) {
  RecordingStore store;
  ASSERT_TRUE(write_token_cache(store, k_cache_email, token_of_length(2345)));
  store.refuse_deletes.insert("me@example.com#1");
  const auto cleared = clear_token_cache(store, k_cache_email);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().message(), "token cache clear failed: store refused");
  // Deletion runs through "#0", "#1", "#2" and then the count, and ends at the first refusal. The
  // kept count lets a later clearing go over the whole range again.
  EXPECT_EQ(store.text(k_token_cache_service, k_cache_email), "3");
  EXPECT_TRUE(store.text(k_token_cache_service, "me@example.com#2"));
}

}  // namespace
}  // namespace korvella::session
