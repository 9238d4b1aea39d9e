/*
 * Runs share_task against a scripted service and checks which writes it makes, in what order, and
 * what the sealed fields hold once they are opened. The fixture keeps the task tree in one JSON
 * value; a test edits it and answer_tasks publishes it, so an edit without that call is not
 * served. Replies are registered by method and path, and a later one for the same route replaces
 * the earlier, which is how a test departs from the default of a first share that succeeds. Two
 * closing suites check the batched move of rows and the reading of role names on their own.
 */
#include "core/sharing/share_task.hpp"

#include <gtest/gtest.h>

#include "core/sharing/key_doors.hpp"
#include "core/sharing/rekey_batch.hpp"
#include "crypto/base64.hpp"
#include "crypto/key_fingerprint.hpp"
#include "crypto/sealed_blob.hpp"
#include "crypto/wrapped_key.hpp"
#include "grant_fixture.hpp"

namespace korvella::core::sharing {
namespace {

using namespace testing;

std::string description(const CliError& error) { return error.display(); }

// Task t1 with subtasks t2 and t3, all sealed under the account key.
struct ShareTask : GrantTest {
  // The children live inside this value, so one edit here changes both the root's reply and the
  // child's own reply at the next answer_tasks.
  nlohmann::json root;

  // Builds a child of t1 with its title sealed under the account's data key. The binding
  // "task:<id>" has to carry the same id as the row, or the title would not open.
  nlohmann::json row(std::string_view id, const nlohmann::json& extra = nlohmann::json::object()) {
    auto task = task_json(id, "p1", {{"parentTaskId", "t1"},
                                     {"encryptedContent", sealed_task_title("Child", me.dek, "task:" + std::string(id))}});
    // Merged last, and update overwrites keys that exist, so a test can swap the sealed title as
    // well as add a field such as resourceId.
    task.update(extra);
    return task;
  }

  void SetUp() override {
    GrantTest::SetUp();
    root = task_json("t1", "p1", {{"encryptedContent", sealed_task_title("Root", me.dek, "task:t1")}});
    root["subtasks"] = {row("t2"), row("t3")};
    answer_tasks();
    // Below the root, children are found by listing, so t2 and t3 each need an answer; the empty
    // arrays end the tree there.
    service.on_json("GET", "/api/tasks/t2/subtasks", nlohmann::json::array());
    service.on_json("GET", "/api/tasks/t3/subtasks", nlohmann::json::array());
    service.on("PUT", "/api/sharing/tasks/t1/key", reply(204));
    // An empty result list passes as success. A test that wants a row refused answers with an
    // entry whose "applied" is false.
    service.on_json("POST", "/api/tasks/rekey-batch", {{"results", nlohmann::json::array()}});
    service.on_json("POST", "/api/sharing/tasks/t1/grants", created_grant("g1", "t1", "task"));
    // Comments are listed task by task, and the empty lists leave a plain share nothing to carry.
    for (const auto* id : {"t1", "t2", "t3"})
      service.on_json("GET", "/api/tasks/" + std::string(id) + "/comments",
                      {{"comments", nlohmann::json::array()}});
  }

  // The root's children come from its record: its own listing is never asked for.
  void answer_tasks() {
    service.on_json("GET", "/api/tasks/t1", root);
    // Each child is served from the very value nested in the root, so the two views of a task
    // cannot disagree.
    for (const auto& sub : root["subtasks"])
      service.on_json("GET", "/api/tasks/" + sub["id"].get<std::string>(), sub);
  }

  // An attachment of t1 whose name and bytes are sealed under `key` (the data
  // key when no epoch is given), its bytes served through the service.
  void attach(std::string_view id, std::string_view name, std::string_view bytes, ByteView key,
              std::optional<std::uint8_t> epoch = std::nullopt) {
    // The absent second field is the thumbnail; the opened record shows it as
    // "thumbnailDataUrl":null.
    const records::AttachmentContent content{SecretString(name), std::nullopt};
    // Name and bytes have separate bindings, and the id is part of both. A copy stored under a new
    // id therefore has to be sealed again and cannot just be moved.
    const std::string binding = "attachment:" + std::string(id);
    // The v3 form records the key epoch with the ciphertext, which content under the task's own
    // key needs; the other form has no epoch and serves for the data key.
    auto sealed_name = epoch ? records::seal_content_v3(content, key, binding, *epoch)
                             : records::seal_content(content, key, binding);
    const std::string bytes_binding = "attachmentbytes:" + std::string(id);
    auto sealed = epoch ? crypto::seal_blob_v3(as_bytes(bytes), key, bytes_binding, *epoch)
                        : crypto::seal_blob_v2(as_bytes(bytes), key, bytes_binding);
    // A failed ASSERT leaves only this helper, not the test that called it, so the test would run
    // on without the attachment.
    ASSERT_TRUE(sealed_name && sealed);
    // If the root has no attachment list yet, the lookup inserts a null, and push_back turns a
    // null into an array. Repeated calls add to the list.
    root["attachments"].push_back({{"id", id},
                                   {"encryptedContent", *sealed_name},
                                   {"contentType", "text/csv"},
                                   {"createdAt", "2026-05-01T00:00:00Z"}});
    const std::string path = "/api/tasks/t1/attachments/" + std::string(id);
    // With 409 there is no storage address to download from, so the bytes are fetched from the
    // /content path registered next.
    service.on("GET", path + "/download-url", reply(409));
    // Building the string from the iterator range keeps zero bytes in the ciphertext; a C string
    // would stop at the first one.
    service.on("GET", path + "/content", reply(200, std::string(sealed->begin(), sealed->end())));
    // Needed when the attachment is carried: the old one is deleted once its copy is stored.
    service.on("DELETE", path, reply(204));
    answer_tasks();
  }

  // Sets the task's whole comment list to this one comment, so a second call for the same task
  // drops the first. The author is u-me, the sharing account, which makes the comment one that the
  // share may edit.
  void comment(std::string_view task, std::string_view id, std::string_view body, ByteView key) {
    auto sealed =
        records::seal_content(records::CommentContent{SecretString(body)}, key, "comment:" + std::string(id));
    ASSERT_TRUE(sealed);
    service.on_json("GET", "/api/tasks/" + std::string(task) + "/comments",
                    {{"comments",
                      {{{"id", id},
                        {"authorUserId", "u-me"},
                        {"authorDisplayName", "Me"},
                        {"encryptedContent", *sealed},
                        {"createdAt", "2026-05-01T00:00:00Z"}}}}});
    // The stored record comes back with "x" as its content, so checks on the new text must read
    // the request body and not this reply.
    service.on_json("PUT", "/api/tasks/" + std::string(task) + "/comments/" + std::string(id),
                    {{"id", id},
                     {"authorUserId", "u-me"},
                     {"authorDisplayName", "Me"},
                     {"encryptedContent", "x"},
                     {"createdAt", "2026-05-01T00:00:00Z"}});
  }
};

// The order of the three writes matters. The key is stored before any row is sealed under it, so a
// run that stops in between leaves a key the owner can still recover, and the grant comes last, so
// that no grant is made for a half moved tree.
TEST_F(ShareTask, AFirstShareStoresTheKeyMovesEveryRowUnderItAndSealsItAndTheRoleToTheMember) {
  // The spaces around the address are deliberate: the grant below must carry it trimmed.
  const auto outcome = share_task(session, "t1", ShareTarget::email("  mark@korvella.example "), ShareRole::editor);
  ASSERT_TRUE(outcome) << description(outcome.error());
  EXPECT_EQ(writes(), (std::vector<std::string>{"PUT /api/sharing/tasks/t1/key", "POST /api/tasks/rekey-batch",
                                                "POST /api/sharing/tasks/t1/grants"}));
  const auto put = service.body_of("PUT", "/api/sharing/tasks/t1/key");
  // A newly made key starts at epoch 0, and the rows, the grant, its epoch list and the sealed
  // role must all repeat that number.
  EXPECT_EQ(put.at("keyEpoch"), 0);
  // The key is random to the test, so it is recovered from the owner's copy, wrapped under the
  // data key. Everything checked below has to open with this one value.
  const auto key = open_owner_key(put.at("wrappedRkDek").get<std::string>(), me.dek);
  ASSERT_TRUE(key);

  const auto items = service.body_of("POST", "/api/tasks/rekey-batch").at("items");
  ASSERT_EQ(items.size(), 3u);
  // Rows are sent root first and then in the order of the children: i = 0 gives t1, i = 2 gives
  // t3. The children name t1 as their resource, not themselves, because one key covers the whole
  // tree.
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string id = "t" + std::to_string(i + 1);
    EXPECT_EQ(items[i].at("id"), id);
    EXPECT_EQ(items[i].at("resourceId"), "t1");
    EXPECT_EQ(items[i].at("keyEpoch"), 0);
    EXPECT_EQ(items[i].at("expectedContentVersion"), 1);
    EXPECT_TRUE(opened(items[i].at("encryptedContent"), *key, "task:" + id)) << id;
  }

  const auto grant = service.body_of("POST", "/api/sharing/tasks/t1/grants");
  EXPECT_EQ(grant.at("memberEmail"), "mark@korvella.example");
  // A person is named by email and public key id, an agent by memberAgentId; the agent test
  // further down checks the opposite absences.
  EXPECT_FALSE(grant.contains("memberAgentId"));
  EXPECT_EQ(grant.at("memberPublicKeyId"), "pk-mark");
  EXPECT_EQ(grant.at("roleSignerPublicKeyId"), "pk-me");
  EXPECT_EQ(grant.at("keyEpoch"), 0);
  EXPECT_EQ(grant.at("canWrite"), true);
  EXPECT_EQ(grant.at("canComment"), true);
  EXPECT_EQ(opened_by(mark, grant.at("sealedRk")), key_text(*key));
  // There is one entry for each epoch the account holds. After a first share that is only epoch 0,
  // so the list repeats the key already in sealedRk.
  ASSERT_EQ(grant.at("epochKeys").size(), 1u);
  EXPECT_EQ(grant.at("epochKeys")[0].at("keyEpoch"), 0);
  EXPECT_EQ(opened_by(mark, grant.at("epochKeys")[0].at("sealedRk")), key_text(*key));
  // The role goes out twice: as plain flags in the request, and sealed to the member in a record
  // that ties it to this resource, member and epoch.
  const auto role = nlohmann::json::parse(opened_by(mark, grant.at("sealedRole")));
  EXPECT_EQ(role.at("resourceId"), "t1");
  EXPECT_EQ(role.at("memberId"), "u-mark");
  EXPECT_EQ(role.at("role"), "editor");
  EXPECT_EQ(role.at("keyEpoch"), 0);
  // The label is the root's opened title, sealed again for the member, who does not hold the data
  // key. The comparison is of exact text, so key order and spacing count.
  EXPECT_EQ(opened_by(mark, grant.at("sealedLabel")), R"({"v":1,"label":"Root"})");

  const auto& view = outcome->value();
  EXPECT_EQ(view.at("keyEpoch"), 0);
  EXPECT_EQ(view.at("role"), "editor");
  // The fingerprint is taken over the decoded key bytes, not over the base64 text.
  EXPECT_EQ(view.at("recipientKeyFingerprint"),
            crypto::key_fingerprint(*crypto::decode_base64(mark.x25519_public_key)));
}

// What the task had before its first share goes under the new key with it:
// an attachment goes up again under a new id, a comment is sealed again in
// place naming that new id where it named the old one, and only then is the
// old attachment removed. A comment under a key this account never held stays
// as it is.
TEST_F(ShareTask, AFirstShareCarriesTheCommentsAndAttachmentsUnderTheDataKey) {
  attach("a1", "budget.csv", "rent,1200", me.dek);
  // With a plain substring replace, "attachment:a12" would turn into the new id followed by a
  // stray 2; naming both ids in one body catches that.
  comment("t2", "c2", "Room 4, see attachment:a1 and attachment:a12", me.dek);
  comment("t3", "c3", "not ours", key_of(0x99));
  // The reply's id "new" is not the one the share reports. Name and bytes are bound to an id
  // before they are sent, so the id has to be chosen on this side and travels in the upload.
  service.on_json("POST", "/api/tasks/t1/attachments/member",
                  {{"id", "new"}, {"contentType", "text/csv"}, {"createdAt", "2026-05-02T00:00:00Z"}});
  const auto outcome =
      share_task(session, "t1", ShareTarget::email("mark@korvella.example"), ShareRole::viewer);
  ASSERT_TRUE(outcome) << description(outcome.error());
  // Stopping between any two of these writes leaves the file reachable under the old id, the new
  // one or both. There is no PUT for c3, whose key is not held.
  EXPECT_EQ(writes(), (std::vector<std::string>{
                          "PUT /api/sharing/tasks/t1/key", "POST /api/tasks/rekey-batch",
                          "POST /api/tasks/t1/attachments/member", "PUT /api/tasks/t2/comments/c2",
                          "DELETE /api/tasks/t1/attachments/a1", "POST /api/sharing/tasks/t1/grants"}));
  const auto key = open_owner_key(
      service.body_of("PUT", "/api/sharing/tasks/t1/key").at("wrappedRkDek").get<std::string>(), me.dek);
  ASSERT_TRUE(key);
  const auto put = service.body_of("PUT", "/api/tasks/t2/comments/c2");
  EXPECT_EQ(put.at("resourceId"), "t1");
  // The pair is the sealing scheme and the epoch. The comment was sealed without an epoch and must
  // now be v3 at epoch 0, matching the stored key.
  EXPECT_EQ(scheme_and_epoch(put.at("encryptedContent")), std::make_pair(3, 0));
  const auto moves = outcome->value().at("carriedAttachments");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].at("from"), "a1");
  const std::string new_id = moves[0].at("to");
  // Only the whole id is a reference to it: "a12" names another attachment.
  EXPECT_EQ(opened(put.at("encryptedContent"), *key, "comment:c2"),
            R"({"body":"Room 4, see attachment:)" + new_id + R"( and attachment:a12"})");

  // Without an upload this loop would check nothing; the list of writes above has already shown
  // that there is one.
  for (const auto& r : service.requests()) {
    if (r.target != "/api/tasks/t1/attachments/member") continue;
    const auto parts = parse_multipart(r.header("Content-Type").value_or(""), r.body);
    // The parts come in a fixed order: the sealed bytes, the sealed name record, then the id in
    // the clear.
    ASSERT_EQ(parts.size(), 3u);
    const std::string id = parts[2].body;
    EXPECT_EQ(id, new_id);
    EXPECT_EQ(parts[0].header("Content-Type"), "text/csv");
    EXPECT_EQ(opened(parts[1].body, *key, "attachment:" + id),
              R"({"fileName":"budget.csv","thumbnailDataUrl":null})");
    // Opening under the new id's binding shows that the bytes were sealed afresh and not passed on
    // from a1.
    const auto bytes = crypto::open_sealed_blob(as_bytes(parts[0].body), *key, "attachmentbytes:" + id);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "rent,1200");
  }
}

// A share stopped after the task moved under its key, and after the copy of
// its attachment went up and its grant was made, is finished by the same
// share: only the old attachment is left to remove, and the grant is kept.
TEST_F(ShareTask, TheSameShareRunAgainFinishesWhatAStoppedOneLeftAndKeepsItsGrant) {
  // Plays the key that the stopped run stored. The owner's copies registered below, wrapped under
  // the data key, let this run recover it and so avoid making another.
  const SecretBytes key = key_of(0xA3);
  root["resourceId"] = "t1";
  root["resourceKind"] = "Task";
  root["encryptedContent"] = sealed_task_title_v3("Root", key, "task:t1", 0);
  // Rows are passed over because of their resourceId: these titles are still sealed under the data
  // key, yet no batch is sent.
  for (auto& sub : root["subtasks"]) sub["resourceId"] = "t1";
  attach("a1", "budget.csv", "rent,1200", me.dek);
  // Same name and bytes as a1, but sealed under the task's key at epoch 0. The run takes it for
  // a1's copy and uploads nothing.
  attach("a2", "budget.csv", "rent,1200", key, 0);
  service.on_json("GET", "/api/sharing/resource-keys/t1?kind=Task",
                  {{"keyEpoch", 0}, {"wrappedRkDek", owner_copy(key, me.dek)}});
  service.on_json("GET", "/api/sharing/resource-keys/t1/epochs?kind=Task",
                  {{"epochs", {{{"keyEpoch", 0}, {"wrappedRkDek", owner_copy(key, me.dek)}}}}});
  // The member's grant exists already, so it is returned as the outcome and no second one is
  // posted.
  service.on_json("GET", "/api/sharing/grants", {{"grants", {created_grant("g1", "t1", "task")}}});
  auto outcome = share_task(session, "t1", ShareTarget::email("mark@korvella.example"), ShareRole::viewer);
  ASSERT_TRUE(outcome) << description(outcome.error());
  EXPECT_EQ(writes(), (std::vector<std::string>{"DELETE /api/tasks/t1/attachments/a1"}));
  EXPECT_EQ(outcome->value().at("id"), "g1");
  // The copy the stopped run uploaded is where the old id leads.
  EXPECT_EQ(outcome->value().at("carriedAttachments"), nlohmann::json({{{"from", "a1"}, {"to", "a2"}}}));

  // The rows' move, when the service does not take a row, is no share either.
  root["subtasks"][0].erase("resourceId");
  answer_tasks();
  // The request itself succeeds; the refusal sits in the entry with "applied" false. Checking only
  // the HTTP status would miss it and go on to share a tree with t2 left behind.
  service.on_json("POST", "/api/tasks/rekey-batch",
                  {{"results", {{{"id", "t2"}, {"applied", false}, {"reason", "stale content"}}}}});
  outcome = share_task(session, "t1", ShareTarget::email("mark@korvella.example"), ShareRole::viewer);
  ASSERT_FALSE(outcome);
  // The service's reason is quoted inside a message that tells the user to repeat the share, since
  // a half moved task can be finished that way.
  EXPECT_EQ(description(outcome.error()),
            "refused: task t1 is half shared (refused: the service did not move task t2 under the shared key "
            "(stale content)); run the same share again to finish it");
}

// The name says the file is this account's; bytes that do not open stop the
// share before anything is written. A name this account cannot open is no
// file of its own to carry: it is left as it is, and the share goes on.
TEST_F(ShareTask, AnAttachmentWhoseBytesDoNotOpenStopsTheShareAndAForeignOneIsLeftAlone) {
  attach("a1", "budget.csv", "rent,1200", me.dek);
  // Replaces the good bytes that attach registered, so the name still opens and only the content
  // does not.
  service.on("GET", "/api/tasks/t1/attachments/a1/content", reply(200, "not a sealed blob"));
  auto outcome = share_task(session, "t1", ShareTarget::email("mark@korvella.example"), ShareRole::viewer);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(
      description(outcome.error()),
      "refused: attachment a1 of task t1 does not open; remove it (`korvella task attach rm t1 a1`) or run "
      "the share again");
  // Attachments are opened before the key is stored, which is why this refusal leaves no half
  // shared task behind.
  EXPECT_TRUE(writes().empty());

  // Without this reset, a1 and its bad bytes would stop the second run as well.
  root["attachments"] = nlohmann::json::array();
  attach("a2", "theirs.csv", "x", key_of(0x99));
  outcome = share_task(session, "t1", ShareTarget::email("mark@korvella.example"), ShareRole::viewer);
  ASSERT_TRUE(outcome) << description(outcome.error());
  EXPECT_EQ(writes(),
            (std::vector<std::string>{"PUT /api/sharing/tasks/t1/key", "POST /api/tasks/rekey-batch",
                                      "POST /api/sharing/tasks/t1/grants"}));
  EXPECT_EQ(outcome->value().at("carriedAttachments"), nlohmann::json::array());
}

// A task shared already, with a file an earlier run left under the data key:
// the comments under the task's key that name it are made to name its copy
// when this account wrote them, and named in the result when someone else
// did (only a comment's author may edit it); the others are not written.
TEST_F(ShareTask, CommentsUnderTheKeyThatNameACarriedFileFollowItOrAreNamedAsStale) {
  const SecretBytes key = key_of(0xA3);
  root["resourceId"] = "t1";
  root["resourceKind"] = "Task";
  root["encryptedContent"] = sealed_task_title_v3("Root", key, "task:t1", 0);
  for (auto& sub : root["subtasks"]) sub["resourceId"] = "t1";
  attach("a1", "budget.csv", "rent,1200", me.dek);
  service.on_json("GET", "/api/sharing/resource-keys/t1?kind=Task",
                  {{"keyEpoch", 0}, {"wrappedRkDek", owner_copy(key, me.dek)}});
  service.on_json("GET", "/api/sharing/resource-keys/t1/epochs?kind=Task",
                  {{"epochs", {{{"keyEpoch", 0}, {"wrappedRkDek", owner_copy(key, me.dek)}}}}});
  service.on_json("POST", "/api/tasks/t1/attachments/member",
                  {{"id", "new"}, {"contentType", "text/csv"}, {"createdAt", "2026-05-02T00:00:00Z"}});
  // Seals a comment under the task's own key at epoch 0, as on a task that is shared already. The
  // author is a parameter because it decides whether the share may rewrite the text.
  const auto listed = [&](std::string_view id, std::string_view author, std::string_view body) {
    auto sealed = records::seal_content_v3(records::CommentContent{SecretString(body)}, key,
                                           "comment:" + std::string(id), 0);
    // ASSERT cannot be used here: it returns without a value, and this lambda has to return JSON.
    EXPECT_TRUE(sealed);
    return nlohmann::json{{"id", id},
                          {"authorUserId", author},
                          {"authorDisplayName", author},
                          {"encryptedContent", *sealed},
                          {"createdAt", "2026-05-01T00:00:00Z"}};
  };
  // One comment for each outcome: c1 is this account's and names a1, so it is rewritten; c2 names
  // a1 but has another author, so it is only reported; c3 names no attachment and is left alone.
  service.on_json(
      "GET", "/api/tasks/t1/comments",
      {{"comments",
        {listed("c1", "u-me", "see attachment:a1"), listed("c2", "u-mark", "attachment:a1 is empty"),
         listed("c3", "u-me", "nothing attached")}}});
  service.on_json("PUT", "/api/tasks/t1/comments/c1", listed("c1", "u-me", "x"));

  const auto outcome =
      share_task(session, "t1", ShareTarget::email("mark@korvella.example"), ShareRole::viewer);
  ASSERT_TRUE(outcome) << description(outcome.error());
  // No key is stored and no row is moved, because the task has its key and the rows name it. What
  // remains is the copy, the one comment, the removal and the grant.
  EXPECT_EQ(writes(), (std::vector<std::string>{
                          "POST /api/tasks/t1/attachments/member", "PUT /api/tasks/t1/comments/c1",
                          "DELETE /api/tasks/t1/attachments/a1", "POST /api/sharing/tasks/t1/grants"}));
  // The copy's id is made during the run, so the expected texts below are built from the reported
  // one.
  const std::string copy = outcome->value().at("carriedAttachments")[0].at("to");
  EXPECT_EQ(
      opened(service.body_of("PUT", "/api/tasks/t1/comments/c1").at("encryptedContent"), key, "comment:c1"),
      R"({"body":"see attachment:)" + copy + R"("})");
  // The text of c2 still names a1, which has been deleted by now. The entry gives the comment, its
  // author and both ids, so the reference can still be followed.
  EXPECT_EQ(outcome->value().at("staleReferences"), nlohmann::json({{{"taskId", "t1"},
                                                                     {"commentId", "c2"},
                                                                     {"authorUserId", "u-mark"},
                                                                     {"from", "a1"},
                                                                     {"to", copy}}}));
}

TEST_F(ShareTask, ATaskListedUnderTwoParentsIsOneRowAndOneListing) {
  // t3 is now a child of both t1 and t2, and t1 appears below its own child, which makes a loop.
  // Taking each id once keeps t3 from being sent twice and lets the walk end.
  service.on_json("GET", "/api/tasks/t2/subtasks", nlohmann::json::array({row("t3"), row("t1")}));
  const auto outcome = share_task(session, "t1", ShareTarget::email("mark@korvella.example"), ShareRole::viewer);
  ASSERT_TRUE(outcome) << description(outcome.error());
  const auto items = service.body_of("POST", "/api/tasks/rekey-batch").at("items");
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.at("id"));
  EXPECT_EQ(ids, (std::vector<std::string>{"t1", "t2", "t3"}));
  // Even the loop back to t1 does not cause a listing of it, as its children were taken from its
  // record.
  EXPECT_EQ(service.count_of("GET", "/api/tasks/t1/subtasks"), 0u);
  EXPECT_EQ(service.count_of("GET", "/api/tasks/t2/subtasks"), 1u);
  EXPECT_EQ(service.count_of("GET", "/api/tasks/t3/subtasks"), 1u);
}

TEST_F(ShareTask, ARowThatDoesNotOpenIsRefusedBeforeTheKeyIsStored) {
  // This t3 belongs to another resource and is sealed under a key that the account does not hold,
  // so it can be neither opened nor sealed again.
  root["subtasks"][1] = row("t3", {{"resourceId", "p9"},
                                   {"encryptedContent", sealed_task_title_v3("Other", key_of(0x77), "task:t3", 0)}});
  answer_tasks();
  const auto outcome = share_task(session, "t1", ShareTarget::email("mark@korvella.example"), ShareRole::viewer);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(description(outcome.error()), "refused: task t3 cannot be shared because its content is not readable");
  // The whole tree is read before the first write, so one unreadable row cannot leave the others
  // moved.
  EXPECT_TRUE(writes().empty());
}

// A task whose key the share could not recover gets no new one; the refusal
// says whose key it is, by the owner's door and the service's leaf plan.
TEST_F(ShareTask, ATaskWhoseKeyIsNotRecoveredHereIsNotGivenANewOne) {
  const std::string not_recovered =
      "task t1 already has a key that this device could not recover; refusing to replace it";
  const std::string agents_task =
      "task t1 has no copy of its key for this account (a task that one of your agents adds without the "
      "account's key has none): move it to another project and back, then share it";
  const std::string members_task =
      "task t1 is another member's task, and this account holds no copy of its key, so it cannot be shared "
      "on its own; everyone project p1 is shared with reads it";
  const std::string members_keyless =
      "task t1 is another member's and has no key of its own: only its owner can give it one, so it cannot "
      "be shared on its own; everyone project p1 is shared with reads it";
  // One state of the service and the refusal it must lead to; the loop below sets up the replies
  // from these fields.
  struct Case {
    const char* under;                  // the root's resource id
    bool owner_copy;                    // the owner's door holds a copy (that does not open here)
    std::optional<bool> plan_is_owner;  // none: the service gives no plan
    std::string refusal;
  };
  // First the resource id is read: t1 means the task has its own key, p1 that it is under the
  // project's. With its own key, a copy that does not open gives the first refusal. With no copy,
  // the plan decides: isOwner false means another member's task, while true or no plan at all is
  // taken for one that an agent added.
  const Case cases[] = {
      {"t1", true, std::nullopt, not_recovered}, {"t1", false, std::nullopt, agents_task},
      {"t1", false, true, agents_task},          {"t1", false, false, members_task},
      {"p1", false, false, members_keyless},
  };
  for (const auto& c : cases) {
    // Adds the expected refusal to each failure message, which tells which case of the loop
    // failed.
    SCOPED_TRACE(c.refusal);
    root["resourceId"] = c.under;
    answer_tasks();
    if (c.owner_copy) {
      // Wrapped under a key other than the data key, so the owner's door has a copy but it does
      // not open here.
      service.on_json("GET", "/api/sharing/resource-keys/t1?kind=Task",
                      {{"keyEpoch", 0}, {"wrappedRkDek", *crypto::wrap_key(key_of(0x51), key_of(0x52))}});
    } else {
      service.on("GET", "/api/sharing/resource-keys/t1?kind=Task", reply(404));
    }
    // Tests whether a value is present, not the value: an optional holding false still enters this
    // branch and serves a plan with isOwner false.
    if (c.plan_is_owner) {
      // Comparing through a string_view for isMaterialized compares text; two char pointers would
      // compare addresses.
      service.on_json("GET", "/api/sharing/tasks/t1/project-leaf-plan",
                      {{"taskId", "t1"},
                       {"projectId", "p1"},
                       {"ownerUserId", "u-other"},
                       {"isOwner", *c.plan_is_owner},
                       {"parentKeyEpoch", 0},
                       {"proposedChildKeyEpoch", 0},
                       {"isMaterialized", c.under == std::string_view("t1")},
                       {"snapshot", {{"contentVersion", 1}}},
                       {"recurrenceSeriesIds", nlohmann::json::array()},
                       {"directMembers", nlohmann::json::array()}});
    } else {
      service.on("GET", "/api/sharing/tasks/t1/project-leaf-plan", reply(409));
    }
    const auto outcome =
        share_task(session, "t1", ShareTarget::email("mark@korvella.example"), ShareRole::viewer);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(description(outcome.error()), "refused: " + c.refusal);
    EXPECT_TRUE(writes().empty());
  }
}

TEST_F(ShareTask, ALaterShareReusesTheCurrentKeyAndSealsEveryHeldEpochWithoutRewritingRows) {
  const SecretBytes old_key = key_of(0xA2), current = key_of(0xA3);
  root["resourceId"] = "t1";
  root["resourceKind"] = "Task";
  root["encryptedContent"] = sealed_task_title_v3("Root", current, "task:t1", 3);
  for (auto& sub : root["subtasks"]) sub["resourceId"] = "t1";
  answer_tasks();
  service.on_json("GET", "/api/sharing/resource-keys/t1?kind=Task",
                  {{"keyEpoch", 3}, {"wrappedRkDek", owner_copy(current, me.dek)}});
  // The account holds epochs 2 and 3 and nothing earlier, so the grant must follow this list and
  // not count up from 0.
  service.on_json("GET", "/api/sharing/resource-keys/t1/epochs?kind=Task",
                  {{"epochs",
                    {{{"keyEpoch", 2}, {"wrappedRkDek", owner_copy(old_key, me.dek)}},
                     {{"keyEpoch", 3}, {"wrappedRkDek", owner_copy(current, me.dek)}}}}});
  const auto outcome = share_task(session, "t1", ShareTarget::email("mark@korvella.example"), ShareRole::viewer);
  ASSERT_TRUE(outcome) << description(outcome.error());
  // The key exists and the rows already name t1, so neither a key nor a batch is sent.
  EXPECT_EQ(writes(), (std::vector<std::string>{"POST /api/sharing/tasks/t1/grants"}));
  const auto grant = service.body_of("POST", "/api/sharing/tasks/t1/grants");
  EXPECT_EQ(grant.at("keyEpoch"), 3);
  EXPECT_EQ(opened_by(mark, grant.at("sealedRk")), key_text(current));
  ASSERT_EQ(grant.at("epochKeys").size(), 2u);
  // The older key goes along so that the member can also open content still sealed at epoch 2; the
  // grant itself stands at the current epoch, 3.
  EXPECT_EQ(grant.at("epochKeys")[0].at("keyEpoch"), 2);
  EXPECT_EQ(opened_by(mark, grant.at("epochKeys")[0].at("sealedRk")), key_text(old_key));
  EXPECT_EQ(opened_by(mark, grant.at("sealedLabel")), R"({"v":1,"label":"Root"})");
}

TEST_F(ShareTask, RecurringContentAndABlankEmailAreRefusedBeforeAnyLookup) {
  // One recurring child is enough to refuse the whole tree, although the root itself does not
  // recur.
  root["subtasks"][0] = row("t2", {{"recurrenceFrequency", "Weekly"}});
  answer_tasks();
  auto outcome = share_task(session, "t1", ShareTarget::email("mark@korvella.example"), ShareRole::viewer);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(description(outcome.error()), "refused: recurring tasks and their descendants cannot be shared");
  // t2 still recurs at this point, so getting the email error shows that a blank address is caught
  // before the tree is judged.
  outcome = share_task(session, "t1", ShareTarget::email("  "), ShareRole::viewer);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(description(outcome.error()), "configuration error: a member email is required");
  EXPECT_EQ(service.count_of("GET", k_mark_lookup), 0u);
  EXPECT_TRUE(writes().empty());
}

TEST_F(ShareTask, AnAgentKeyThatIsNotTheKeyOfTheSecretOnThisDeviceIsRefused) {
  // The service lists the member fixture's public key for agent a1, so only that fixture's secret
  // can match it.
  service.on_json("GET", "/api/agents",
                  {{{"id", "a1"}, {"x25519PublicKey", mark.x25519_public_key}, {"createdAt", "2026-01-05T00:00:00Z"}}});
  // This secret belongs to a different key pair than the listed one. Sealing to the listed key
  // would then hand the task's key to something other than the agent on this device.
  auto outcome = share_task(session, "t1", ShareTarget::agent("a1", sharing_secret_of(me)), ShareRole::viewer);
  ASSERT_FALSE(outcome);
  EXPECT_NE(description(outcome.error()).find("is not the key of the agent's secret stored on this device"),
            std::string::npos)
      << description(outcome.error());
  EXPECT_TRUE(writes().empty());
  // An agent id is matched as given, unlike an email, which is trimmed. The leading space makes it
  // unknown and shows up as the double space in the message.
  outcome = share_task(session, "t1", ShareTarget::agent(" a1"), ShareRole::viewer);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(description(outcome.error()), "refused: no active agent  a1 you own (run `korvella agent list`)");

  outcome = share_task(session, "t1", ShareTarget::agent("a1", sharing_secret_of(mark)), ShareRole::commenter);
  ASSERT_TRUE(outcome) << description(outcome.error());
  const auto grant = service.body_of("POST", "/api/sharing/tasks/t1/grants");
  EXPECT_EQ(grant.at("memberAgentId"), "a1");
  EXPECT_FALSE(grant.contains("memberEmail"));
  EXPECT_FALSE(grant.contains("memberPublicKeyId"));
  // The entries of the epoch list must leave out the key id too, not just the grant around them.
  EXPECT_FALSE(grant.at("epochKeys")[0].contains("memberPublicKeyId"));
  EXPECT_EQ(outcome->value().at("memberAgentId"), "a1");
}

TEST(RekeyBatch, RowsTravelInBatchesOfTwoHundredAndRowsAlreadyUnderTheKeyAreLeftAlone) {
  const SecretBytes dek = key_of(0x11), key = key_of(0x55);
  FakeService service;
  session::Session session = session_for(service, dek);
  service.on_json("POST", "/api/tasks/rekey-batch", {{"results", nlohmann::json::array()}});
  std::vector<SubtreeRow> rows;
  for (int i = 0; i < 451; ++i) {
    const std::string id = "t" + std::to_string(i);
    rows.push_back({id, "none", sealed_task_title("x", dek, "task:" + id), std::nullopt, std::nullopt, 1});
  }
  rows[7].resource_id = "r1";  // already moved by an earlier share
  ASSERT_TRUE(rekey_tasks_batch(session, rows, dek, "r1", key, 4));
  std::vector<std::size_t> sizes;
  // Each request is parsed as a batch, so a call without a JSON body would make the parse throw
  // and fail the test.
  for (const auto& request : service.requests())
    sizes.push_back(nlohmann::json::parse(request.body).at("items").size());
  // Of 451 rows one is under r1 already, which leaves 450: two full batches and 50. Dropping that
  // row after the split would give 199, 200 and 51 instead.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{200, 200, 50}));
  const auto last = nlohmann::json::parse(service.requests().back().body);
  // The field is sent as an empty list and is not left out.
  EXPECT_EQ(last.at("wraps"), nlohmann::json::array());
  // Scheme 3 at epoch 4: the epoch is the last argument of the call above, not a fixed 0.
  EXPECT_EQ(scheme_and_epoch(last.at("items")[0].at("encryptedContent")), std::make_pair(3, 4));
}

TEST(ShareRoles, RolesAreReadTrimmedAndCaseFoldedAndGiveTheirFlags) {
  struct Case {
    std::string_view text;
    ShareRole role;
    bool can_write, can_comment;
  };
  // Each role adds to the one below it: a viewer has neither right, a commenter may comment, an
  // editor may also write.
  for (const Case& c : {Case{" Editor ", ShareRole::editor, true, true},
                        Case{"COMMENTER", ShareRole::commenter, false, true},
                        Case{"viewer", ShareRole::viewer, false, false}}) {
    const auto role = parse_share_role(c.text);
    ASSERT_TRUE(role) << c.text;
    EXPECT_EQ(*role, c.role);
    EXPECT_EQ(role_flags_of(*role), (endpoints::RoleFlags{c.can_write, c.can_comment}));
  }
  // An owner exists as a word but cannot be given by sharing. The message quotes the text after
  // trimming and lower-casing, so " Owner" appears as `owner`.
  const auto owner = parse_share_role(" Owner");
  ASSERT_FALSE(owner);
  EXPECT_EQ(owner.error().display(), "configuration error: unknown role `owner` (use viewer | commenter | editor)");
}

}  // namespace
}  // namespace korvella::core::sharing
