/*
 * Tests moving a shared task under another parent, where the stored ciphertext is only valid for
 * one resource key and one binding. The operation first refuses hierarchy changes that would need
 * other keys, then requires the account to be the owner and to recover the key, and only then
 * deals with content. An applied run sends the whole task state in one PUT and any new labels in a
 * second one. The fixture describes a move that succeeds, and each test changes the one or two
 * facts it is about.
 */
#include "core/tasks/reparent_task.hpp"

#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "crypto/sealed_blob.hpp"
#include "records/content_sealing.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::core::tasks {
namespace {

using namespace testing;

// The path of both the read and the whole-state PUT, so the tests count it by method.
constexpr std::string_view k_task = "/api/tasks/t1";
// The owner's current key for r1, which is also how ownership is decided: a 404 here is taken to
// mean a member.
constexpr std::string_view k_owner_key = "/api/sharing/resource-keys/r1?kind=Task";

struct Reparent : ::testing::Test {
  TestAccount me = make_account(0x11);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  records::Task task;
  TaskUpdate update;

  void SetUp() override {
    service.on_json("GET", "/api/sharing/grants", {{"grants", nlohmann::json::array()}});
    // The same key and epoch as the task content sealed below, so by default the stored content
    // opens.
    service.on_json("GET", k_owner_key,
                    {{"keyEpoch", 2}, {"wrappedRkDek", owner_copy(key_of(0xA2), me.dek)}});
    // The new parent sits on r1 like the task, so the default move stays within one resource key.
    service.on_json("GET", "/api/tasks/new-parent",
                    task_json("new-parent", "p1", {{"resourceId", "r1"}, {"resourceKind", "Task"}}));
    service.on_json("GET", k_task, task_json("t1", "p1", {{"resourceId", "r1"}, {"resourceKind", "Task"}}));
    service.on_json("GET", "/api/projects/", nlohmann::json::array({project_json("p1")}));
    service.on("PUT", k_task, reply(200, task_json("t1", "p1").dump()));
    service.on("PUT", "/api/tasks/t1/labels", reply(204));
    task.id = "t1";
    task.project_id = "p1";
    task.parent_task_id = "old-parent";
    task.resource_id = "r1";
    task.resource_kind = records::ResourceKind::Task;
    task.priority = "High";
    task.recurrence_frequency = "none";
    task.recurrence_interval = 1;
    // The label the task already has; the PUT carries it even when the update asks for others.
    task.label_details = {{"l1", std::nullopt}};
    // Bound to t1, so a test that changes the id or the key also changes whether this content
    // opens.
    task.encrypted_content = *records::seal_content_v3(records::TaskContent{SecretString("Plan"), std::nullopt},
                                                      key_of(0xA2), "task:t1", 2);
    update.parent_task_id = "new-parent";
  }

  Result<OpOutcome> run(bool apply) { return reparent_task(session, me.dek, task, "r1", update, apply); }
  // Reduces a run to one string, "ok" or the full error text, so that success and refusal are
  // compared the same way. It applies by default, so a check that expects success passes false to
  // stay a preview.
  std::string refusal(bool apply = true) {
    const auto r = run(apply);
    return r ? std::string("ok") : r.error().display();
  }
};

TEST_F(Reparent, HierarchyChangesThatNeedNewKeysAreLeftToTheWebEditor) {
  update.project_id = "p1";  // the same project is no move
  EXPECT_EQ(refusal(false), "ok");
  update.project_id = "p2";
  EXPECT_EQ(refusal(),
            "refused: cannot re-parent a shared task AND move it to another project in one step; move "
            "it from the web, or move it first and then re-parent it within the destination "
            "(cross-project moves of a shared task need the web's crypto-aware move)");
  // Clears the project move so that the next refusal can only come from the parent's resource.
  update.project_id.reset();

  service.on_json("GET", "/api/tasks/new-parent",
                  task_json("new-parent", "p1", {{"resourceId", "r9"}, {"resourceKind", "Task"}}));
  // Taken before the run, so an unchanged count shows that the parent check comes before the owner
  // check.
  const auto owner_checks = service.count_of("GET", k_owner_key);
  EXPECT_EQ(refusal(),
            "refused: cannot move this shared task under a parent from another crypto boundary; use the "
            "web editor for a crypto-aware hierarchy change");
  EXPECT_EQ(service.count_of("GET", k_owner_key), owner_checks);

  // Clearing the parent instead of naming one turns the move into a promotion to a top-level task.
  update.parent_task_id.reset();
  update.clear_parent = true;
  const std::string promotion =
      "refused: cannot promote this shared subtask with a metadata-only update because it inherits a "
      "different "
      "resource key; use the web editor so Korvella can create its own key and re-key the subtree atomically";
  EXPECT_EQ(refusal(), promotion);
  task.org_id = "o1";  // an organization subtask may be promoted
  EXPECT_EQ(refusal(false), "ok");
  task.org_id.reset();
  // The task id now equals its resource id r1, so the key is its own and not inherited from the
  // parent.
  task.id = "r1";  // a subtask with a key of its own may be promoted
  service.on_json("GET", "/api/tasks/r1", task_json("r1", "p1"));
  EXPECT_EQ(refusal(false), "ok");
  // Counts the whole test: no refusal and no preview above sent a PUT.
  EXPECT_EQ(service.count_of("PUT", k_task), 0u);
}

TEST_F(Reparent, OnlyTheOwnerHoldingTheKeyMayReparentEvenAsAPreview) {
  service.on("GET", k_owner_key, reply(404, R"({"error":"not found"})"));
  EXPECT_EQ(refusal(false),
            "refused: only the owner can re-parent this shared task (a member's re-parent would "
            "relocate the owner's task into their Inbox); change the parent from the web editor "
            "instead.");
  // The service now accepts the account as owner, but the key is wrapped under another data key
  // (0x99) and cannot be unwrapped. That gets its own refusal, apart from not being the owner.
  service.on_json("GET", k_owner_key,
                  {{"keyEpoch", 2}, {"wrappedRkDek", owner_copy(key_of(0xA2), key_of(0x99))}});
  EXPECT_EQ(refusal(),
            "refused: could not recover the resource key for this shared task; refusing to write (would "
            "corrupt its content)");
}

TEST_F(Reparent, TheStoredContentTravelsUnchangedInTheWholeStatePut) {
  update.priority = "Low";
  update.label_ids = std::vector<std::string>{"l9"};
  // Asks for the whole series on purpose; the PUT is still expected to say ThisOccurrence, because
  // a re-parent writes the task's own content.
  update.recurrence_scope = "EntireSeries";
  const auto outcome = run(true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  const auto body = service.body_of("PUT", k_task);
  // The very string that was stored: when neither title nor details change, the content is passed
  // on and not sealed again.
  EXPECT_EQ(body.at("encryptedContent"), *task.encrypted_content);
  EXPECT_EQ(body.at("parentTaskId"), "new-parent");
  EXPECT_EQ(body.at("labelIds"), nlohmann::json{"l1"});  // the new labels go by their own request
  EXPECT_EQ(body.at("recurrenceScope"), "ThisOccurrence");
  EXPECT_EQ(body.at("priority"), "Low");
  EXPECT_EQ(body.at("projectId"), "p1");
  EXPECT_EQ(service.body_of("PUT", "/api/tasks/t1/labels").at("labelIds"), nlohmann::json{"l9"});
  // The labels follow only after the PUT, so a PUT that fails leaves them as they were.
  const auto calls = service.calls();
  EXPECT_LT(std::find(calls.begin(), calls.end(), "PUT /api/tasks/t1"),
            std::find(calls.begin(), calls.end(), "PUT /api/tasks/t1/labels"));
}

TEST_F(Reparent, ChangedContentIsSealedUnderTheResourceKeyAsTheTasksOwn) {
  // Only the details change, so the existing content has to be opened to keep the title "Plan" in
  // the new text.
  update.details = SecretString("more");
  const auto preview = run(false);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->value().at("reparent"), "same-project");
  EXPECT_EQ(preview->value().at("saveVia"), "put");
  EXPECT_EQ(preview->value().at("proposed").at("title"), "Plan");
  EXPECT_EQ(service.count_of("PUT", k_task), 0u);
  ASSERT_TRUE(run(true));
  const auto content = service.body_of("PUT", k_task).at("encryptedContent");
  EXPECT_EQ(scheme_and_epoch(content), std::make_pair(3, 2));
  EXPECT_EQ(opened(content, key_of(0xA2), "task:t1"), R"({"title":"Plan","details":"more"})");

  // Content that does not open is never overwritten, even in a preview.
  task.encrypted_content = *records::seal_content_v3(records::TaskContent{SecretString("x"), std::nullopt},
                                                    key_of(0x99), "task:t1", 2);
  for (const bool apply : {false, true}) {
    EXPECT_EQ(refusal(apply),
              "refused: the shared task's existing content did not decrypt (wrong key or tampered); "
              "refusing to overwrite it");
  }
}

TEST_F(Reparent, AnOccurrenceCarriesItsSeriesContentAsItsOwnAndNothingIsNotCarried) {
  // With no content of its own, the occurrence can only be read through the blob of its series at
  // epoch 2.
  task.encrypted_content.reset();
  task.recurrence_series_id = "s1";
  task.series_key_epoch = 2;
  const auto series_blob =
      crypto::seal_blob_v3(as_bytes(R"({"title":"Standup","details":null})"), key_of(0xA2), "series:s1", 2);
  service.on_json("GET", "/api/sharing/series/s1/blobs",
                  {{"blobs",
                    {{{"keyEpoch", 2},
                      {"resourceId", "r1"},
                      {"encryptedContent", crypto::encode_base64(*series_blob)}}}}});
  ASSERT_TRUE(run(true));
  // The text was bound to series:s1 and is written bound to task:t1, so it has to be sealed again;
  // the blob could not be opened under the task's binding.
  EXPECT_EQ(opened(service.body_of("PUT", k_task).at("encryptedContent"), key_of(0xA2), "task:t1"),
            R"({"title":"Standup","details":null})");

  // Now neither the task nor its series has content, so there is nothing to carry.
  service.on_json("GET", "/api/sharing/series/s1/blobs", {{"blobs", nlohmann::json::array()}});
  EXPECT_EQ(refusal(false), "ok");  // a preview does not ask what would be carried
  EXPECT_EQ(refusal(),
            "refused: this shared task has no readable content to carry on the re-parent; add a title first");
}

// A write to the series needs both a series id and a scope wider than one occurrence. Without a
// series id, even EntireSeries falls back to the task's own binding.
TEST(TaskContentBinding, OnlyAWriteBeyondThisOccurrenceUsesTheSeries) {
  EXPECT_EQ(task_content_aad("t1", "s1", "ThisOccurrence"), "task:t1");
  EXPECT_EQ(task_content_aad("t1", "s1", "EntireSeries"), "series:s1");
  EXPECT_EQ(task_content_aad("t1", "s1", "ThisAndFollowing"), "series:s1");
  EXPECT_EQ(task_content_aad("t1", std::nullopt, "EntireSeries"), "task:t1");
}

}  // namespace
}  // namespace korvella::core::tasks
