/*
 * Runs the create, edit, delete and list operations on task comments against a scripted HTTP
 * service and checks both sides of the exchange. A test scripts the replies it needs, calls an
 * operation with the fixture's session, then reads back the recorded request or the returned
 * outcome. Sealed bodies are opened again in the checks with a chosen key and the binding
 * "comment:" plus the comment id, so a wrong key, epoch or id shows up as a failure to open.
 * Replies must be scripted before the operation runs, because its requests go out during the call.
 */
#include "core/tasks/comments.hpp"

#include "ops_fixture.hpp"

namespace korvella::core::tasks {
namespace {

using nlohmann::json;
using testing::opened;
using testing::scheme_and_epoch;
using testing::task_json;

// Builds one comment as the service returns it. Only the id and the ciphertext vary; nothing ties
// the two together here, so a test can pair an id with content sealed for another one.
json comment_json(std::string_view id, std::string sealed) {
  return {{"id", id},
          {"authorUserId", "u1"},
          {"authorDisplayName", "Ann"},
          {"encryptedContent", std::move(sealed)},
          {"createdAt", "2026-04-01T10:00:00Z"}};
}

// Makes ciphertext for a listing without going through the create operation. Passing an epoch
// selects the v3 seal, which records it; leaving it out selects the plain seal used with the data
// key. The id goes into the binding, so the result opens only for a comment that carries the same
// id.
std::string sealed_comment(std::string_view body, ByteView key, std::string_view id,
                           std::optional<std::uint8_t> epoch = std::nullopt) {
  const records::CommentContent content{SecretString(body)};
  const std::string binding = "comment:" + std::string(id);
  auto sealed = epoch ? records::seal_content_v3(content, key, binding, *epoch)
                      : records::seal_content(content, key, binding);
  // The non-fatal check is needed because a fatal gtest assertion cannot be used in a function
  // that returns a value. On failure the test goes on with an empty string.
  EXPECT_TRUE(sealed.has_value());
  return sealed.value_or("");
}

class CommentsTest : public testing::TaskOpsTest {
 protected:
  // The service answers a create or an edit with the comment it stored.
  void echo_comments(std::string_view task_id) {
    const std::string base = "/api/tasks/" + std::string(task_id) + "/comments";
    // The client chooses the id of a new comment, so the reply has to take it from the request.
    // With a fixed id, the returned comment would not match the binding it was sealed under.
    service.on("POST", base, [](const testing::ReceivedRequest& r) {
      const json body = json::parse(r.body);
      return testing::reply(
          200, comment_json(body.at("id").get<std::string>(), body.at("encryptedContent")).dump());
    });
    // An edit names the comment in its path and not in its body, so this handler is tied to c9 and
    // supplies that id itself.
    service.on("PUT", base + "/c9", [](const testing::ReceivedRequest& r) {
      return testing::reply(200, comment_json("c9", json::parse(r.body).at("encryptedContent")).dump());
    });
  }
};

TEST_F(CommentsTest, APrivateCommentIsSealedUnderTheDataKeyAndNamesItsMentions) {
  service.on_json("GET", "/api/tasks/t1", task_json("t1", "p1"));
  echo_comments("t1");
  // Four link-like pieces, of which one member should result. The first two are the same id in
  // different case and collapse to a single lower-case entry; the third id lacks its last group,
  // and the fourth link has no closing parenthesis.
  const std::string body =
      "ask [Bo](user:0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9) and "
      "[bo](user:0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9), "
      "not [x](user:0a1b2c3d-4e5f-6071-8293) nor [Cy](user:11111111-2222-3333-4444-555555555555";
  const auto outcome = create_task_comment(session, dek, "t1", body);
  ASSERT_TRUE(outcome) << outcome.error().display();

  const json sent = service.body_of("POST", "/api/tasks/t1/comments");
  const std::string id = sent.at("id");
  EXPECT_EQ(id.size(), 36u);
  // In the 36-character text form, 8 digits, a hyphen, 4 digits and another hyphen fill indexes 0
  // to 13, so index 14 holds the version digit.
  EXPECT_EQ(id[14], '7');  // a version 7 id, minted here
  EXPECT_EQ(sent.at("resourceId"), "t1");
  EXPECT_EQ(sent.at("mentionedMemberIds"), json({"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"}));
  EXPECT_EQ(scheme_and_epoch(sent.at("encryptedContent")), std::make_pair(2, 0));
  // Opening with the id taken from the same request proves that the id sent and the id sealed into
  // the content agree. The text is sealed unchanged, mention links included.
  EXPECT_EQ(opened(sent.at("encryptedContent"), dek, "comment:" + id), json({{"body", body}}).dump());
  EXPECT_EQ(outcome->value().at("body"), body);
  EXPECT_EQ(outcome->value().at("id"), id);
  EXPECT_EQ(writes(), std::vector<std::string>{"POST /api/tasks/t1/comments"});
}

TEST_F(CommentsTest, ABodyWithoutMentionsSendsNoMentionList) {
  service.on_json("GET", "/api/tasks/t1", task_json("t1", "p1"));
  echo_comments("t1");
  ASSERT_TRUE(create_task_comment(session, dek, "t1", "plain words"));
  // The field has to be absent, not present as an empty list.
  EXPECT_FALSE(service.body_of("POST", "/api/tasks/t1/comments").contains("mentionedMemberIds"));
}

TEST_F(CommentsTest, ASharedCommentIsSealedUnderTheWriteRouteAtItsEpoch) {
  // The account holds epochs 0, 1 and 2 of r1's key, and the route names 2 as the one to write
  // with.
  share_task("t1", "r1", {0, 1, 2}, 2);
  service.on_json("GET", "/api/tasks/t1", testing::shared_task_json("t1", "r1"));
  echo_comments("t1");
  const auto outcome = create_task_comment(session, dek, "t1", "shared words");
  ASSERT_TRUE(outcome) << outcome.error().display();
  const json sent = service.body_of("POST", "/api/tasks/t1/comments");
  const std::string binding = "comment:" + sent.at("id").get<std::string>();
  EXPECT_EQ(sent.at("resourceId"), "r1");
  EXPECT_EQ(scheme_and_epoch(sent.at("encryptedContent")), std::make_pair(3, 2));
  EXPECT_EQ(opened(sent.at("encryptedContent"), resource_key(2), binding), R"({"body":"shared words"})");
  // The data key must not open a shared comment, since other members of the share do not hold it.
  EXPECT_EQ(opened(sent.at("encryptedContent"), dek, binding), std::nullopt);
}

TEST_F(CommentsTest, ARefusedRouteStopsTheCreateBeforeAnyWrite) {
  share_task("t1", "r1", {0, 1}, 2);  // the route names an epoch this account does not hold
  service.on_json("GET", "/api/tasks/t1", testing::shared_task_json("t1", "r1"));
  // The POST is scripted to succeed, so the empty write list below shows that the operation
  // stopped by itself and was not turned away by the service.
  echo_comments("t1");
  const auto outcome = create_task_comment(session, dek, "t1", "words");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), CliError::Kind::Refused);
  EXPECT_TRUE(outcome.error().message().ends_with("refusing to overwrite encrypted content"))
      << outcome.error().message();
  EXPECT_TRUE(writes().empty());
}

TEST_F(CommentsTest, AnEditIsResealedUnderTheCommentIdWithoutMentions) {
  share_task("t1", "r1", {1}, 1);
  service.on_json("GET", "/api/tasks/t1", testing::shared_task_json("t1", "r1"));
  echo_comments("t1");
  // This mention is well formed and would be listed on a create. The edit still sends just two
  // fields, the resource id and the ciphertext.
  const std::string body = "now [Bo](user:0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9)";
  const auto outcome = update_task_comment(session, dek, "t1", "c9", body, true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  const json sent = service.body_of("PUT", "/api/tasks/t1/comments/c9");
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent.at("resourceId"), "r1");
  EXPECT_EQ(opened(sent.at("encryptedContent"), resource_key(1), "comment:c9"),
            json({{"body", body}}).dump());
  EXPECT_EQ(outcome->value().at("body"), body);
}

// The final false asks for a preview. No reply is scripted, and the empty call list rules out
// reads as well as writes, so a preview does not even look up the task or its keys.
TEST_F(CommentsTest, PreviewsOfEditAndDeleteSendNothing) {
  const auto edit = update_task_comment(session, dek, "t1", "c9", "new text", false);
  ASSERT_TRUE(edit);
  EXPECT_EQ(testing::kind_of(*edit), "DryRun update_task_comment");
  EXPECT_EQ(edit->value(), (json{{"body", "new text"}, {"commentId", "c9"}, {"taskId", "t1"}}));
  const auto removal = delete_task_comment(session, "t1", "c9", false);
  ASSERT_TRUE(removal);
  EXPECT_EQ(testing::kind_of(*removal), "DryRun delete_task_comment");
  EXPECT_EQ(removal->value(), (json{{"commentId", "c9"}, {"taskId", "t1"}}));
  EXPECT_TRUE(service.calls().empty());
}

TEST_F(CommentsTest, DeleteSendsOneRequestAndNeedsNoKey) {
  service.on("DELETE", "/api/tasks/t1/comments/c9", testing::reply(204));
  const auto outcome = delete_task_comment(session, "t1", "c9", true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->value(), (json{{"commentId", "c9"}, {"deleted", true}, {"taskId", "t1"}}));
  // The full call list is compared, so an added lookup of the task or its route would fail here.
  EXPECT_EQ(service.calls(), std::vector<std::string>{"DELETE /api/tasks/t1/comments/c9"});
}

TEST_F(CommentsTest, AListingShowsWhatOpensAndNullForTheRest) {
  service.on_json("GET", "/api/tasks/t1", task_json("t1", "p1"));
  // Three rows for three results: c1 opens, c2 is under a foreign key, and c3 is under the right
  // key but bound to c1. The unreadable rows stay in the listing with a null body and still count,
  // so one bad comment does not hide the thread.
  service.on_json("GET", "/api/tasks/t1/comments",
                  {{"comments",
                    {comment_json("c1", sealed_comment("mine", dek, "c1")),
                     comment_json("c2", sealed_comment("foreign", testing::key_of(0x99), "c2")),
                     comment_json("c3", sealed_comment("moved", dek, "c1"))}}});
  const auto outcome = list_task_comments(session, dek, "t1");
  ASSERT_TRUE(outcome) << outcome.error().display();
  const json& value = outcome->value();
  EXPECT_EQ(value.at("count"), 3);
  EXPECT_EQ(value.at("taskId"), "t1");
  EXPECT_EQ(value.at("comments")[0].at("body"), "mine");
  EXPECT_EQ(value.at("comments")[1].at("body"), nullptr);
  EXPECT_EQ(value.at("comments")[2].at("body"), nullptr);  // sealed for another comment's id
}

// A comment an older build left under the data key when the task was shared
// still opens for its owner; one under a key this account never held does not.
TEST_F(CommentsTest, ASharedListingOpensWithTheRingThenTheDataKeyAndNothingElse) {
  // The ring holds epochs 1 to 3 with 3 current. The first comment is sealed at epoch 1, so it
  // opens only if the listing tries more than the current key.
  share_task("t1", "r1", {1, 2, 3}, 3);
  service.on_json("GET", "/api/tasks/t1", testing::shared_task_json("t1", "r1"));
  service.on_json("GET", "/api/tasks/t1/comments",
                  {{"comments",
                    {comment_json("c1", sealed_comment("older epoch", resource_key(1), "c1", 1)),
                     comment_json("c2", sealed_comment("under the data key", dek, "c2")),
                     comment_json("c3", sealed_comment("foreign", testing::key_of(0x99), "c3"))}}});
  const auto outcome = list_task_comments(session, dek, "t1");
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->value().at("comments")[0].at("body"), "older epoch");
  EXPECT_EQ(outcome->value().at("comments")[1].at("body"), "under the data key");
  EXPECT_EQ(outcome->value().at("comments")[2].at("body"), nullptr);
}

TEST_F(CommentsTest, AnEmptyThreadListsNothing) {
  service.on_json("GET", "/api/tasks/t1", task_json("t1", "p1"));
  // The reply has no comments member at all. It must read as an empty thread with count 0, not as
  // a malformed answer.
  service.on_json("GET", "/api/tasks/t1/comments", json::object());
  const auto outcome = list_task_comments(session, dek, "t1");
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->value(), (json{{"comments", json::array()}, {"count", 0}, {"taskId", "t1"}}));
}

}  // namespace
}  // namespace korvella::core::tasks
