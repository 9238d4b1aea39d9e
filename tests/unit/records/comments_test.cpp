/*
 * Reads comments from JSON, first as a list with its order kept, then one at a time, and checks
 * the message for each malformed document. Successful reads go through json::read_json_document so
 * that the fields can be inspected. The failure tables use read_message, which gives "ok" for a
 * document that reads. Both the object form and the array form are covered.
 */
#include "records/comments.hpp"

#include <gtest/gtest.h>

#include "support/json_outcome.hpp"

namespace korvella::records {
namespace {

using testing::read_message;

TEST(Comment, ReadsAListInOrder) {
  // The comment with the later createdAt comes first and must stay first, since reading does not
  // sort. nextCursor is not a field of the list and is skipped.
  auto list = json::read_json_document<CommentList>(R"({"comments":[
    {"id":"c2","authorUserId":"u","authorDisplayName":"Ana","encryptedContent":"Ym9keQ==","createdAt":"2026-06-02"},
    {"id":"c1","authorUserId":"u","authorDisplayName":"Helper","authorAgentId":"ag","encryptedContent":"eA==",
     "createdAt":"2026-06-01"}],"nextCursor":null})");
  ASSERT_TRUE(list) << list.error().text();
  ASSERT_EQ(list->comments.size(), 2u);
  EXPECT_EQ(list->comments[0].id, "c2");
  EXPECT_EQ(list->comments[0].author_agent_id, std::nullopt);
  EXPECT_EQ(list->comments[0].encrypted_content, "Ym9keQ==");
  EXPECT_EQ(list->comments[1].author_agent_id, "ag");
  EXPECT_EQ(list->comments[1].author_display_name, "Helper");
}

TEST(Comment, PresenceAndFailures) {
  struct Case {
    const char* document;
    const char* message;
  };
  // In the array form authorAgentId is position 3 and may be absent. An array of three therefore
  // passes it by default and fails at position 4, giving "invalid length 4", the same as an array
  // with an explicit null there. A null still counts as a use of its key, so a second
  // authorAgentId is a duplicate.
  const Case cases[] = {
      {R"({"id":"c","authorUserId":"u","authorDisplayName":"A","authorAgentId":null,"encryptedContent":"e","createdAt":"t"})",
       "ok"},
      {R"({"id":"c","authorUserId":"u","authorAgentId":"a","encryptedContent":"e","createdAt":"t"})",
       "missing field `authorDisplayName`"},
      {R"({"id":"c","authorDisplayName":"A","encryptedContent":"e"})", "missing field `authorUserId`"},
      {R"({"id":"c","authorUserId":"u","authorDisplayName":"A","authorAgentId":null,"authorAgentId":"a"})",
       "duplicate field `authorAgentId`"},
      {R"([])", "invalid length 0, expected struct Comment with 6 elements"},
      {R"(["c"])", "invalid length 1, expected struct Comment with 6 elements"},
      {R"(["c","u"])", "invalid length 2, expected struct Comment with 6 elements"},
      {R"(["c","u","A"])", "invalid length 4, expected struct Comment with 6 elements"},
      {R"(["c","u","A",null])", "invalid length 4, expected struct Comment with 6 elements"},
      {R"(["c","u","A",null,"e"])", "invalid length 5, expected struct Comment with 6 elements"},
      {R"(["c","u","A",null,"e","t"])", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_message<Comment>(c.document), c.message) << c.document;
}

TEST(CommentList, DefaultsAndFailures) {
  // In the array form the list has one position, so "[]" leaves the comments out and "[[]]" gives
  // them as an empty list.
  for (const char* doc : {"{}", "[]", "[[]]", R"({"comments":[]})"}) {
    auto list = json::read_json_document<CommentList>(doc);
    ASSERT_TRUE(list) << doc;
    EXPECT_TRUE(list->comments.empty()) << doc;
  }
  struct Case {
    const char* document;
    const char* message;
  };
  // Null is not the same as an absent list and is refused. In "[[],[]]" the first element fills
  // the only position, so the second is reported as trailing characters.
  const Case cases[] = {
      {R"({"comments":null})", "invalid type: null, expected a sequence"},
      {R"({"comments":[null]})", "invalid type: null, expected struct Comment"},
      {R"({"comments":[],"comments":[]})", "duplicate field `comments`"},
      {R"([[],[]])", "trailing characters"},
      {R"("x")", "invalid type: string \"x\", expected struct CommentList"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_message<CommentList>(c.document), c.message) << c.document;
}

}  // namespace
}  // namespace korvella::records
