/*
 * Runs the whole move of a task across a shared-project boundary against a fake service. The
 * fixture scripts every read the move makes: grants, task, subtasks, comments, attachment bytes
 * and the destination key. run(false) reads it all and returns a preview; run(true) also posts the
 * sealed subtree in one request and then writes the rest of the update. The tests replace single
 * replies to make one step fail, then check the message and which writes went out. What matters is
 * whether a failure falls before or after the move request, since the move cannot be taken back.
 */
#include "core/tasks/move_task_with_crypto.hpp"

#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "crypto/sealed_blob.hpp"
#include "crypto/wrapped_key.hpp"
#include "records/content_sealing.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/task_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::tasks {
namespace {

using namespace testing;

constexpr std::string_view k_move = "/api/tasks/t1/move-with-crypto";

TEST(MoveRules, NoneIsExactlyFourLettersAndEpochsStopAt255) {
  // Letter case is ignored but nothing is trimmed, so "none " with a space is not none, and
  // neither is empty text.
  for (const auto& [text, none] :
       std::initializer_list<std::pair<std::string_view, bool>>{{"none", true},
                                                                {"NONE", true},
                                                                {"NoNe", true},
                                                                {"none ", false},
                                                                {"", false},
                                                                {"weekly", false}}) {
    EXPECT_EQ(is_none_text(text), none) << text;
  }
  // 255 is the largest value one byte holds. 254 may still step up to it, while the step after it
  // is refused instead of wrapping round to 0.
  EXPECT_EQ(next_key_epoch(0), 1);
  EXPECT_EQ(next_key_epoch(254), 255);
  const auto refused = next_key_epoch(255);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "refused: this task's key epoch is at its maximum; rotate it from the web");

  records::ShareGrant grant;
  grant.resource_id = "p1";
  grant.resource_kind = "project";
  grant.direction = "incoming";
  grant.status = "accepted";
  EXPECT_TRUE(holds_accepted_project_membership(std::vector{grant}, "p1"));
  // Only the direction changes here, which shows that an accepted grant on the right project is
  // not enough: it must have been given to this account.
  grant.direction = "outgoing";  // the owner's own grant to someone else
  EXPECT_FALSE(holds_accepted_project_membership(std::vector{grant}, "p1"));
}

// A private task t1 with subtasks t2 and t3, a comment on t1 and t3 and an
// attachment on t1, moving into the shared personal project "dst".
struct MoveAcrossBoundary : ::testing::Test {
  TestAccount me = make_account(0x11);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  // The folder where the keys sealed to and the epochs advanced are kept.
  TempDir config;
  // The stored form of t1. The service's replies and the record passed to the move are both built
  // from it, so the two agree.
  nlohmann::json root;
  TaskUpdate update;
  // Only the destination is shared, so by default the task is entering a shared project and has no
  // wrap to leave behind.
  ProjectBoundaryCrossing crossing{"src", "dst", false, false, true, false};

  // Seals text the way a private task stores it: under the account's data key, with the binding of
  // the item it belongs to. A wrong binding would make the item impossible to open.
  std::string under_dek(std::string_view json, std::string_view binding) {
    return crypto::encode_base64(*crypto::seal_blob_v2(as_bytes(json), me.dek, binding));
  }

  nlohmann::json comments(std::string_view id) {
    return {{"comments",
             {{{"id", id},
               {"authorUserId", "u1"},
               {"authorDisplayName", "Me"},
               {"encryptedContent", under_dek(R"({"body":"note"})", "comment:" + std::string(id))},
               {"createdAt", "2026-01-05T00:00:00Z"}}}}};
  }

  // Sets every reply to its working state. Some tests call it a second time to undo the replies
  // they replaced; it does not empty the service's list of requests, and of the update it sets
  // only the id and project.
  void SetUp() override {
    session.state_dir = config.path();
    service.on_json("GET", "/api/sharing/grants", {{"grants", nlohmann::json::array()}});
    root = task_json("t1", "src",
                     {{"encryptedContent", under_dek(R"({"title":"Root","details":null})", "task:t1")},
                      {"attachments",
                       {{{"id", "a1"},
                         {"contentType", "text/plain"},
                         {"createdAt", "2026-01-05T00:00:00Z"},
                         {"encryptedContent",
                          under_dek(R"({"fileName":"a.txt","thumbnailDataUrl":null})", "attachment:a1")}}}}});
    service.on_json("GET", "/api/tasks/t1", root);
    service.on_json("GET", "/api/tasks/t1/comments", comments("c1"));
    service.on_json("GET", "/api/tasks/t3/comments", comments("c3"));
    service.on_json("GET", "/api/tasks/t2/comments", {{"comments", nlohmann::json::array()}});
    // The list gives the order of the children, but each child is then read by itself, and that
    // reply is the one that carries the parent and the sealed content.
    service.on_json("GET", "/api/tasks/t1/subtasks", {task_json("t2", "src"), task_json("t3", "src")});
    for (const auto* id : {"t2", "t3"}) {
      service.on_json("GET", std::string("/api/tasks/") + id,
                      task_json(id, "src",
                                {{"parentTaskId", "t1"},
                                 {"encryptedContent", under_dek(R"({"title":"Child","details":null})",
                                                                std::string("task:") + id)}}));
      // Empty lists end the walk down the subtree at t2 and t3.
      service.on_json("GET", std::string("/api/tasks/") + id + "/subtasks", nlohmann::json::array());
    }
    // The storage address fails; the service's own copy answers.
    service.on_json("GET", "/api/tasks/t1/attachments/a1/download-url",
                    {{"url", service.base_url() + "/storage/a1"},
                     {"method", "GET"},
                     {"expiresAt", "2030-01-01T00:00:00Z"}});
    service.on("GET", "/storage/a1", reply(500, "gone"));
    const auto sealed_bytes = *crypto::seal_blob_v2(as_bytes("file bytes"), me.dek, "attachmentbytes:a1");
    service.on("GET", "/api/tasks/t1/attachments/a1/content",
               reply(200, std::string(sealed_bytes.begin(), sealed_bytes.end())));
    // The destination's key is at epoch 2. The owner's copy is wrapped under the data key, which
    // is how the move gets hold of it.
    service.on_json("GET", "/api/sharing/resource-keys/dst?kind=Project",
                    {{"keyEpoch", 2}, {"wrappedRkDek", owner_copy(key_of(0xD2), me.dek)}});
    service.on_json("GET", "/api/sharing/resource-keys/dst/epochs?kind=Project",
                    owner_epoch_list(me, 0, {{2, 0xD2}}));
    // After the move the task carries a key of its own.
    service.on("POST", k_move, [this](const ReceivedRequest&) {
      auto moved = root;
      moved["projectId"] = "dst";
      // Naming t1 as its own resource tells the reader that the task now has its own key, which is
      // what sends the follow-up write to the metadata route.
      moved["resourceId"] = "t1";
      moved["resourceKind"] = "Task";
      service.on_json("GET", "/api/tasks/t1", moved);
      return reply(204);
    });
    service.on("POST", "/api/tasks/t1/metadata", reply(204));
    update.id = "t1";
    update.project_id = "dst";
  }

  Result<OpOutcome> run(bool apply) {
    const auto task = service_task();
    return move_task_with_crypto(session, me.dek, task, update, crossing, apply, {});
  }

  // The record as the caller would already hold it. It is built afresh on each run and always says
  // "src", even after an earlier run has moved the task on the service.
  records::Task service_task() {
    records::Task task;
    task.id = "t1";
    task.project_id = "src";
    task.encrypted_content = root["encryptedContent"];
    task.content_version = 1;
    task.recurrence_frequency = "none";
    records::TaskAttachment a;
    a.id = "a1";
    a.content_type = "text/plain";
    a.encrypted_content = root["attachments"][0]["encryptedContent"];
    task.attachments = {a};
    return task;
  }

  // The batched key read goes out as a POST, but writes nothing.
  std::vector<std::string> writes() const {
    // Keeps the order in which requests were sent, so a test can compare the result with an exact
    // list and so check the order of writes as well.
    std::vector<std::string> out;
    for (const auto& r : service.requests())
      if (r.method != "GET" && r.target != "/api/sharing/resources/read-materials")
        out.push_back(r.method + " " + r.target);
    return out;
  }
};

TEST_F(MoveAcrossBoundary, APreviewReadsTheWholeSubtreeAndWritesNothing) {
  const auto preview = run(false);
  // The counts come from the fixture: three rows for t1, t2 and t3, two comments since t2 has
  // none, and one attachment.
  ASSERT_TRUE(preview) << preview.error().display();
  EXPECT_EQ(
      preview->value(),
      (nlohmann::json{{"attachments", 1},
                      {"comments", 2},
                      {"destinationProjectId", "dst"},
                      {"destinationSectionId", nullptr},
                      {"destinationShared", true},
                      {"destinationWorkflowStateId", nullptr},
                      {"directMemberKeys", 0},
                      {"id", "t1"},
                      {"move", "with-crypto"},
                      {"note",
                       "moves + re-encrypts this task (shared project); its key epoch advances on rotation, "
                       "and any direct task-grain members' grants are re-sealed under the new key"},
                      {"rotatesResourceKey", false},
                      {"sharedBoundary", true},
                      {"sourceProjectId", "src"},
                      {"sourceShared", false},
                      {"subtreeRows", 3}}));
  EXPECT_TRUE(writes().empty());
  // Even a preview fetches the attachment's bytes, so a file that cannot be read shows up before
  // anything is written.
  EXPECT_EQ(service.count_of("GET", "/api/tasks/t1/attachments/a1/content"), 1u);
}

TEST_F(MoveAcrossBoundary, TheSubtreeIsResealedInOneRequestAndTheRestOfTheUpdateFollows) {
  // Priority is not part of the move request. It has to go out in a second write, after the move.
  update.priority = "Low";
  const auto applied = run(true);
  ASSERT_TRUE(applied) << applied.error().display();
  EXPECT_EQ(writes(),
            (std::vector<std::string>{"POST " + std::string(k_move), "POST /api/tasks/t1/metadata"}));
  const auto body = service.body_of("POST", k_move);
  // The new key is not known in advance, so the test recovers it from the owner's copy in the
  // request and opens the rest with it.
  const auto task_key = crypto::open_split_wrapped_key(
      *crypto::split_wrapped_key(
          *crypto::decode_base64(body.at("resourceKeys")[0].at("wrappedRkDek").get<std::string>())),
      me.dek);
  ASSERT_TRUE(task_key);
  std::vector<std::string> order;
  for (const auto& row : body.at("taskRows")) {
    order.push_back(row.at("id"));
    EXPECT_TRUE(opened(row.at("encryptedContent"), *task_key, "task:" + row.at("id").get<std::string>()));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"t1", "t2", "t3"}));  // depth first, children in listed order
  EXPECT_EQ(body.at("comments").size(), 2u);
  EXPECT_EQ(body.at("upsertWraps")[0].at("parentKeyEpoch"), 2);
  // The same key must come out of the wrap under the destination's key at epoch 2. If the two
  // copies differed, the owner and the project's members would not read the same task.
  EXPECT_EQ(crypto::unwrap_key(body.at("upsertWraps")[0].at("wrappedChildKey").get<std::string>(),
                               key_of(0xD2), "t1", "dst", 2, 0),
            *task_key);
  EXPECT_EQ(service.body_of("POST", "/api/tasks/t1/metadata").at("priority"), "Low");
}

TEST_F(MoveAcrossBoundary, RefusalsComeBeforeAnyWrite) {
  // Turns a run into one string, so that a case which wrongly succeeds shows up as "ok" in the
  // comparison.
  const auto refusal = [&](bool apply) {
    const auto r = run(apply);
    return r ? std::string("ok") : r.error().display();
  };
  update.clear_parent = true;
  EXPECT_EQ(refusal(true),
            "refused: cannot re-parent a task while moving it across a shared-project boundary; do the "
            "move and the re-parent as separate steps (or from the web)");
  // This refusal needs nothing but the update itself, so it comes before even a read.
  EXPECT_TRUE(service.calls().empty());
  update.clear_parent = false;

  // An accepted incoming grant on the source project makes this account a member there and not the
  // owner.
  crossing.source_shared = true;
  service.on_json("GET", "/api/sharing/grants",
                  {{"grants",
                    {{{"id", "g"},
                      {"resourceId", "src"},
                      {"resourceKind", "project"},
                      {"status", "accepted"},
                      {"direction", "incoming"}}}}});
  EXPECT_EQ(refusal(false), "refused: only the task owner can move a task out of a shared project");
  crossing.source_shared = false;
  service.on_json("GET", "/api/sharing/grants", {{"grants", nlohmann::json::array()}});

  // t3 is still in the list of t1's children but names t2 as its parent when read by itself. The
  // two answers disagree, so the row is not taken along.
  service.on_json("GET", "/api/tasks/t3", task_json("t3", "src", {{"parentTaskId", "t2"}}));
  EXPECT_EQ(refusal(true),
            "refused: subtask t3 is not a child of t1; refusing to move rows outside the subtree");

  // t3 is a proper child again, so the run gets past the parent check and reaches the comment,
  // which is sealed under a key that is not the task's.
  service.on_json("GET", "/api/tasks/t3", task_json("t3", "src", {{"parentTaskId", "t1"}}));
  service.on_json("GET", "/api/tasks/t3/comments",
                  {{"comments",
                    {{{"id", "c3"},
                      {"authorUserId", "u"},
                      {"authorDisplayName", "U"},
                      {"encryptedContent",
                       crypto::encode_base64(*crypto::seal_blob_v2(as_bytes("{}"), key_of(9), "comment:c3"))},
                      {"createdAt", "2026-01-05T00:00:00Z"}}}}});
  EXPECT_EQ(refusal(false),
            "refused: could not decrypt comment c3 under this task's current key; refusing to move "
            "(would leave the shared-project member with an unreadable comment)");

  // The comment is out of the way now, so the missing destination key is the first thing left to
  // fail.
  service.on_json("GET", "/api/tasks/t3/comments", {{"comments", nlohmann::json::array()}});
  service.on("GET", "/api/sharing/resource-keys/dst?kind=Project", reply(404, "{}"));
  EXPECT_EQ(refusal(false),
            "refused: could not recover the destination project's key (owner door); refusing to move "
            "(the member could not read the task)");
  // The service keeps every request, so this one check covers all the refusals above, including
  // those run with apply set.
  EXPECT_TRUE(writes().empty());
}

TEST_F(MoveAcrossBoundary, WithoutAResourceAfterTheMoveTheRestIsStillWrittenOrTheFailureSaysWhatHappened) {
  // Here the moved task names no resource, so the rest of the update takes the other route: a PUT
  // of the task, with its content sealed under the data key.
  service.on("POST", k_move, [this](const ReceivedRequest&) {
    auto moved = root;
    moved["projectId"] = "dst";
    service.on_json("GET", "/api/tasks/t1", moved);
    return reply(204);
  });
  service.on("PUT", "/api/tasks/t1", [this](const ReceivedRequest&) { return reply(200, root.dump()); });
  update.title = SecretString("Renamed");
  ASSERT_TRUE(run(true));
  // Only the title was asked for. The details come from the content the task already had, since
  // title and details are sealed together.
  EXPECT_EQ(opened(service.body_of("PUT", "/api/tasks/t1").at("encryptedContent"), me.dek, "task:t1"),
            R"({"title":"Renamed","details":null})");

  service.on("PUT", "/api/tasks/t1", reply(500, R"({"error":"down"})"));
  const auto failed = run(true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), CliError::Kind::Refused);
  // Finding the text at position 0 makes this a test of how the message starts; the service's own
  // wording may follow.
  EXPECT_EQ(
      failed.error().message().rfind(
          "the task moved to project dst, but the rest of the update was not written: api error 500", 0),
      0u)
      << failed.error().message();

  // With nothing else asked for, the moved task's view is the answer.
  update.title.reset();
  const auto moved = run(true);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->value().at("projectId"), "dst");
}

TEST_F(MoveAcrossBoundary, AnyFailureAfterTheMoveSaysTheTaskMoved) {
  const std::string moved_prefix =
      "refused: the task moved to project dst, but the rest of the update was not written: ";
  update.priority = "Low";
  // The re-read of the moved task fails.
  service.on("POST", k_move, [this](const ReceivedRequest&) {
    // Failing the read from inside the handler lets the reads before the move succeed, so only the
    // one after it breaks.
    service.on("GET", "/api/tasks/t1", reply(500, R"({"error":"down"})"));
    return reply(204);
  });
  auto failed = run(true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display().rfind(moved_prefix + "api error 500", 0), 0u)
      << failed.error().display();

  // The moved task now has a key of its own and its metadata write fails.
  SetUp();
  update.priority = "Low";
  service.on("POST", "/api/tasks/t1/metadata", reply(500, R"({"error":"down"})"));
  failed = run(true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display().rfind(moved_prefix + "api error 500", 0), 0u)
      << failed.error().display();
  // One move for each half of the test: the failed follow-up did not send the move again.
  EXPECT_EQ(service.count_of("POST", std::string(k_move)), 2u);
}

TEST_F(MoveAcrossBoundary, WithNothingElseAskedAReadBackThatFailsIsAWarningBesideWhatIsKnown) {
  const std::string warning =
      R"(the task moved to project dst; reading it back failed: api error 500: {"error":"down"})";
  // The moved task cannot be read again: the move's own result.
  service.on("POST", k_move, [this](const ReceivedRequest&) {
    service.on("GET", "/api/tasks/t1", reply(500, R"({"error":"down"})"));
    return reply(204);
  });
  auto moved = run(true);
  ASSERT_TRUE(moved) << moved.error().display();
  // With no record to show, the answer is put together from what the move was given, so it has the
  // ids but no task fields.
  EXPECT_EQ(moved->value(), (nlohmann::json{{"destinationProjectId", "dst"},
                                            {"destinationSectionId", nullptr},
                                            {"destinationWorkflowStateId", nullptr},
                                            {"id", "t1"},
                                            {"move", "with-crypto"},
                                            {"sourceProjectId", "src"}}));
  EXPECT_EQ(moved->warning(), warning);

  // Its keys cannot be read: the record, opened with what is held.
  SetUp();
  // This read fails from the start, yet the move goes through, so the failure matters only when
  // the moved task is opened for the answer.
  service.on("POST", "/api/sharing/resources/read-materials", reply(500, R"({"error":"down"})"));
  moved = run(true);
  ASSERT_TRUE(moved) << moved.error().display();
  EXPECT_EQ(moved->value().at("projectId"), "dst");
  // The warning is the same text in both halves. Nothing the caller asked for was lost, so the run
  // still counts as a success.
  EXPECT_EQ(moved->warning(), warning);
}

TEST_F(MoveAcrossBoundary, ALabelChangeForAnInaccessibleDestinationIsRefusedBeforeTheMove) {
  // The list holds only the source project, so the destination cannot be found in it. Labels are
  // written after the move, and a check made that late would leave the task moved without them.
  service.on_json("GET", "/api/projects/", nlohmann::json::array({project_json("src")}));
  update.label_ids = std::vector<std::string>{"l1"};
  const auto refused = run(true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "refused: project dst is not accessible");
  EXPECT_TRUE(writes().empty());
}

}  // namespace
}  // namespace korvella::core::tasks

namespace korvella::core::tasks {
namespace {

using namespace testing;

TEST_F(MoveAcrossBoundary, TheKeyPlanFollowsWhereTheTaskComesFrom) {
  // Reads the plan from the preview's flag: true when the task's key is replaced by one at the
  // next epoch, false when it gets its first key.
  const auto outcome = [&]() -> std::string {
    const auto r = run(false);
    if (!r) return r.error().display();
    return r->value().at("rotatesResourceKey") ? "rotates" : "fresh";
  };
  // With no key of its own and a source that is not shared, the task gets a new key.
  EXPECT_EQ(outcome(), "fresh");
  // Shared on its own before: its own key rotates to the next epoch.
  service.on_json("GET", "/api/sharing/resource-keys/t1?kind=Task",
                  {{"keyEpoch", 3}, {"wrappedRkDek", owner_copy(key_of(0x73), me.dek)}});
  EXPECT_EQ(outcome(), "rotates");
  service.on_json("GET", "/api/sharing/resource-keys/t1?kind=Task",
                  {{"keyEpoch", 255}, {"wrappedRkDek", owner_copy(key_of(0x7F), me.dek)}});
  // The list of epochs has both the key seen in the step before, at epoch 3, and the one now at
  // 255. No epoch follows 255, so the rotation is refused.
  service.on_json("GET", "/api/sharing/resource-keys/t1/epochs?kind=Task",
                  owner_epoch_list(me, 3, {{3, 0x73}, {255, 0x7F}}));
  EXPECT_EQ(outcome(), "refused: this task's key epoch is at its maximum; rotate it from the web");

  // The task's key is gone again, but its source now counts as shared, where a task is expected to
  // have one. The changes to crossing below add up, so each expected text depends on the flags set
  // before it.
  service.on("GET", "/api/sharing/resource-keys/t1?kind=Task", reply(404, "{}"));
  crossing.source_shared = true;
  crossing.destination_is_org = true;
  EXPECT_EQ(
      outcome(),
      "refused: this task needs its owner access repaired before it can move into an organization project");
  // Without an organization destination the same gap gets a different text, since the advice to
  // have owner access repaired applied to that destination.
  crossing.destination_is_org = false;
  EXPECT_EQ(outcome(), "refused: the shared task has no canonical resource; refusing to move it");
  // The source is still marked as shared; being an organization project takes precedence in the
  // wording.
  crossing.source_is_org = true;
  EXPECT_EQ(outcome(),
            "refused: the source organization task has no canonical resource; refusing to move it");
  EXPECT_TRUE(writes().empty());
}

TEST_F(MoveAcrossBoundary, DirectMembersMustStillBeWhoTheirGrantsName) {
  const TestAccount member = make_account(0x44);
  // Email and member id are left out of the JSON when not given, which is different from sending
  // them empty. The kind is written in lower case here, and such a grant counts as one on the task
  // all the same.
  const auto grant = [](std::string type, std::optional<std::string> email,
                        std::optional<std::string> member_id) {
    nlohmann::json g = {{"id", "g1"},           {"resourceId", "t1"},      {"resourceKind", "task"},
                        {"status", "accepted"}, {"direction", "outgoing"}, {"memberType", type},
                        {"canComment", true},   {"statusVersion", 2}};
    if (email) g["memberEmail"] = *email;
    if (member_id) g["memberUserId"] = *member_id;
    return g;
  };
  // The lookup goes by email, with the @ escaped in the query, and always answers with user u2. A
  // grant that names u9 for the same email therefore no longer fits the key that is found.
  service.on_json("GET", "/api/sharing/keys/lookup?email=m%40example.com",
                  {{"userId", "u2"},
                   {"id", "pk-2"},
                   {"x25519PublicKey", member.x25519_public_key},
                   {"ed25519PublicKey", member.ed25519_public_key},
                   {"createdAt", "2026-01-05T00:00:00Z"}});
  // The agent exists and has a key, but it carries a revocation time, so its grant cannot be
  // sealed again.
  service.on_json("GET", "/api/agents",
                  {{{"id", "agent-1"},
                    {"x25519PublicKey", member.x25519_public_key},
                    {"createdAt", "2026-01-05T00:00:00Z"},
                    {"revokedAt", "2026-02-01T00:00:00Z"}}});
  // The first case is the one that works; each of the others breaks one link between the grant and
  // a current key for its member.
  const struct {
    nlohmann::json grant;
    std::string expected;
  } cases[] = {
      {grant("user", "m@example.com", "u2"), "1 member"},
      {grant("user", std::nullopt, "u2"),
       "refused: a task-grain member grant has no email to re-seal; move this task from the web (B2)"},
      {grant("user", "m@example.com", "u9"),
       "refused: a direct member key no longer belongs to its grant recipient; refusing the move"},
      {grant("user", "gone@example.com", "u2"),
       "refused: no published sharing key for the task member gone@example.com; cannot re-seal their grant "
       "on "
       "the move — move it from the web"},
      {grant("agent", std::nullopt, "agent-1"),
       "refused: a direct task-member agent is no longer active; refusing the move"},
      {grant("group", std::nullopt, "x"),
       "refused: a direct task-member grant has an unknown member type; refusing the move"},
  };
  // Each case replaces the list of grants with a single one, so the refusal can only be about that
  // grant.
  for (const auto& c : cases) {
    service.on_json("GET", "/api/sharing/grants", {{"grants", {c.grant}}});
    const auto r = run(false);
    // A preview that succeeds is reduced to its count of member keys, so results and refusals fit
    // in one table of strings.
    const std::string got =
        r ? std::to_string(r->value().at("directMemberKeys").get<int>()) + " member" : r.error().display();
    EXPECT_EQ(got, c.expected) << c.grant.dump();
  }
  // A preview never provisions the sharing identity that only the write signs with.
  EXPECT_EQ(service.count_of("GET", "/api/sharing/keys/mine"), 0u);
  EXPECT_TRUE(writes().empty());
}

}  // namespace
}  // namespace korvella::core::tasks
