/*
 * Drives save_task_update against a scripted fake service and checks which requests go out, in
 * what order, and what the outcome reports. The fixture holds one shared task and an empty update;
 * a test fills in the fields to change and calls save with false to preview or true to write.
 * Content goes out as a rekey, a new project or section as a move, the remaining task fields as
 * metadata, and labels as their own PUT. Registering a route again replaces its answer, so a test
 * must do that before the save it is meant to affect.
 */
#include "core/tasks/save_task_update.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "records/content_sealing.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::core::tasks {
namespace {

using namespace testing;

// The three POST targets a save may write to. SetUp answers them with 204, and the tests build
// their expected write lists from the same constants.
constexpr std::string_view k_rekey = "/api/tasks/t1/rekey";
constexpr std::string_view k_metadata = "/api/tasks/t1/metadata";
constexpr std::string_view k_save_move = "/api/tasks/t1/move";

// Makes the stored form of task t1's content. The binding is fixed to "task:t1", so the same key
// and the same binding are needed to open it. Absent details stay absent instead of becoming an
// empty string.
std::string sealed_v3(std::string_view title, std::optional<std::string_view> details, ByteView key,
                      std::uint8_t epoch) {
  records::TaskContent content{SecretString(title), std::nullopt};
  if (details) content.details = SecretString(*details);
  return *records::seal_content_v3(content, key, "task:t1", epoch);
}

// A new fixture is built for each test, so edits to task, update and the service do not carry
// over. Member order matters: session is initialised from me and service, which therefore have to
// be declared before it.
struct SaveTaskUpdate : ::testing::Test {
  TestAccount me = make_account(0x11);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  records::Task task;
  TaskUpdate update;

  void SetUp() override {
    service.on_json("GET", "/api/sharing/grants", {{"grants", nlohmann::json::array()}});
    // The task has its own key here: r1 is both the canonical and the authority resource, and the
    // project key is not used directly. Epoch 1 has to agree with the epoch list below and with
    // the sealed content in task, or the stored title would not open.
    service.on_json("GET", "/api/tasks/t1/rekey-route",
                    {{"canonicalResourceId", "r1"},
                     {"authorityResourceId", "r1"},
                     {"keyEpoch", 1},
                     {"authorityKeyEpoch", 1},
                     {"usesProjectKeyDirectly", false},
                     {"isPrivate", false},
                     {"invalid", false}});
    // The task's key for epoch 1, wrapped under the account's data key. Tests later open the
    // rekeyed content with key_of(0xA1) to prove that this key sealed it.
    service.on_json("GET", "/api/sharing/resource-keys/r1/epochs?kind=Task",
                    {{"epochs", {{{"keyEpoch", 1}, {"wrappedRkDek", owner_copy(key_of(0xA1), me.dek)}}}}});
    service.on_json("GET", "/api/tasks/t1",
                    task_json("t1", "p1", {{"resourceId", "r1"}, {"resourceKind", "Task"}}));
    service.on_json("GET", "/api/projects/", nlohmann::json::array({project_json("p1")}));
    // These answers have no body, so the task shown after a write has to come from a separate
    // read.
    for (const auto path : {k_rekey, k_metadata, k_save_move}) service.on("POST", path, reply(204));
    service.on("PUT", "/api/tasks/t1/labels", reply(204));
    task.id = "t1";
    task.project_id = "p1";
    task.project_section_id = "s1";
    task.resource_id = "r1";
    task.resource_kind = records::ResourceKind::Task;
    // Comes back as expectedContentVersion in the rekey body, which is how the first test
    // recognises it. The fields below carry set values so that a metadata write that dropped one
    // would be noticed.
    task.content_version = 7;
    task.priority = "High";
    task.due_at = "2026-03-01T09:00:00Z";
    task.duration_minutes = 30;
    task.assignee_user_id = "u2";
    task.workflow_state_id = "w1";
    task.encrypted_content = sealed_v3("Plan", "the details", key_of(0xA1), 1);
  }

  // Uses task and update as they stand at the call, so a test can change either between two saves.
  Result<OpOutcome> save(bool apply) { return save_task_update(session, me.dek, task, "r1", update, apply); }

  // The batched key read goes out as a POST, but writes nothing.
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    // The list keeps the order of sending and grows over the whole test. After a second save it
    // holds the writes of both, which is why later checks often count requests instead.
    for (const auto& r : service.requests())
      if (r.method != "GET" && r.target != "/api/sharing/resources/read-materials")
        out.push_back(r.method + " " + r.target);
    return out;
  }
};

TEST_F(SaveTaskUpdate, ATitleIsResealedUnderTheRouteKeyAndGuardedByVersionAndEpoch) {
  update.title = SecretString("Plan v2");
  const auto preview = save(false);
  ASSERT_TRUE(preview) << preview.error().display();
  EXPECT_EQ(preview->kind(), OpOutcome::Kind::DryRun);
  EXPECT_EQ(preview->action(), "update_task");
  // The four ways of saving are listed even when unused, with null for those this update does not
  // need.
  EXPECT_EQ(
      preview->value().at("saveVia"),
      (nlohmann::json{{"content", "rekey"}, {"labels", nullptr}, {"metadata", nullptr}, {"move", nullptr}}));
  EXPECT_EQ(preview->value().at("current").at("title"), "Plan");
  EXPECT_EQ(preview->value().at("proposed").at("details"), "the details");
  EXPECT_EQ(preview->value().at("resourceId"), "r1");
  EXPECT_EQ(preview->value().at("shared"), true);
  // Without a rotation the key is left out altogether; it is not present as false.
  EXPECT_FALSE(preview->value().contains("rotatesLeafKey"));
  EXPECT_TRUE(writes().empty());

  const auto applied = save(true);
  ASSERT_TRUE(applied) << applied.error().display();
  EXPECT_EQ(writes(), (std::vector<std::string>{"POST " + std::string(k_rekey)}));
  const auto calls = service.calls();
  // The search for the GET starts at the rekey POST, so a read of the task sent before the write
  // cannot satisfy the check.
  const auto rekeyed = std::find(calls.begin(), calls.end(), "POST " + std::string(k_rekey));
  EXPECT_NE(std::find(rekeyed, calls.end(), "GET /api/tasks/t1"), calls.end());  // read again after the write
  const auto body = service.body_of("POST", k_rekey);
  EXPECT_EQ(body.at("resourceId"), "r1");
  EXPECT_EQ(body.at("expectedContentVersion"), 7);
  EXPECT_EQ(body.at("expectedKeyEpoch"), 1);
  EXPECT_EQ(scheme_and_epoch(body.at("encryptedContent")), std::make_pair(3, 1));
  // Title and details are sealed together as one text, so a change of title has to carry the old
  // details along or they would be lost.
  EXPECT_EQ(opened(body.at("encryptedContent"), key_of(0xA1), "task:t1"),
            R"({"title":"Plan v2","details":"the details"})");
}

TEST_F(SaveTaskUpdate, DetailsAloneKeepTheTitleAndUnreadableContentIsNeverOverwritten) {
  update.details = SecretString("new details");
  ASSERT_TRUE(save(true));
  EXPECT_EQ(opened(service.body_of("POST", k_rekey).at("encryptedContent"), key_of(0xA1), "task:t1"),
            R"({"title":"Plan","details":"new details"})");

  // Two kinds of unreadable content: none stored at all, and content sealed under a key that no
  // route hands out. In both, the half that the update leaves alone could not be carried over.
  for (const std::optional<std::string>& stored :
       {std::optional<std::string>(), std::optional(sealed_v3("Plan", std::nullopt, key_of(0x99), 1))}) {
    task.encrypted_content = stored;
    update.title = SecretString("Replace");
    const auto preview = save(false);
    ASSERT_TRUE(preview);
    // The preview still succeeds and shows a null title; the refusal comes when the save is to be
    // applied.
    EXPECT_EQ(preview->value().at("current").at("title"), nullptr);
    const auto refused = save(true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().display(),
        "refused: the shared task's existing content did not decrypt (wrong key or tampered); refusing to "
        "overwrite it");
  }
  // The single rekey is the one from the readable save at the top, so neither refused save got as
  // far as sending its content.
  EXPECT_EQ(service.count_of("POST", k_rekey), 1u);
}

TEST(TaskMoveRequest, AMoveIsAnotherProjectOrAnotherSection) {
  using O = std::optional<std::string>;
  // The task's present project is p1 in each row. For example, moving from s1 to p2 with no new
  // section gives just projectId p2, while naming s2 alone fills in p1 as the project.
  const struct {
    O section, new_project, new_section, new_state;
    std::optional<nlohmann::json> expected;
  } cases[] = {
      {"s1", "p1", O(), O(), std::nullopt},                         // the same project, no section: no move
      {"s1", O(), "s1", O(), std::nullopt},                         // the same section
      {"s1", "p2", O(), O(), nlohmann::json{{"projectId", "p2"}}},  // leaves its section behind
      {"s1", O(), "s2", O(), nlohmann::json{{"projectId", "p1"}, {"projectSectionId", "s2"}}},
      {O(), O(), "s2", "w2",
       nlohmann::json{{"projectId", "p1"}, {"projectSectionId", "s2"}, {"workflowStateId", "w2"}}},
      {"s1", "p2", "s9", O(), nlohmann::json{{"projectId", "p2"}, {"projectSectionId", "s9"}}},
      {"s1", O(), O(), "w2", std::nullopt},  // a state alone is metadata
  };
  for (const auto& c : cases) {
    const auto move = task_move_request("p1", c.section, c.new_project, c.new_section, c.new_state);
    if (!c.expected) {
      EXPECT_FALSE(move);
      continue;
    }
    ASSERT_TRUE(move);
    // Optional fields are copied only when set, so a section or state that should not be there
    // makes the two objects differ.
    nlohmann::json got = {{"projectId", move->project_id}};
    if (move->project_section_id) got["projectSectionId"] = *move->project_section_id;
    if (move->workflow_state_id) got["workflowStateId"] = *move->workflow_state_id;
    EXPECT_EQ(got, *c.expected);
  }
}

TEST_F(SaveTaskUpdate, MetadataCarriesTheWholeProposedStateAndAStateRidesAlongAMove) {
  update.workflow_state_id = "w2";
  ASSERT_TRUE(save(true));
  EXPECT_EQ(writes(), (std::vector<std::string>{"POST " + std::string(k_metadata)}));
  // Only the workflow state was changed, yet the body repeats the other values from task: w2
  // replaces w1, and priority, due date, duration and assignee go along unchanged.
  EXPECT_EQ(service.body_of("POST", k_metadata), (nlohmann::json{{"dueAt", "2026-03-01T09:00:00Z"},
                                                                 {"durationMinutes", 30},
                                                                 {"priority", "High"},
                                                                 {"isBlocked", false},
                                                                 {"workflowStateId", "w2"},
                                                                 {"assigneeUserId", "u2"}}));

  // The update still holds state w2 from the first save, so this save sends the state twice: in
  // the move and again in the metadata.
  update.project_section_id = "s2";
  ASSERT_TRUE(save(true));
  EXPECT_EQ(service.body_of("POST", k_save_move),
            (nlohmann::json{{"projectId", "p1"}, {"projectSectionId", "s2"}, {"workflowStateId", "w2"}}));
  EXPECT_EQ(service.body_of("POST", k_metadata).at("workflowStateId"), "w2");

  update = {};
  update.clear_assignee = true;
  ASSERT_TRUE(save(true));
  const auto cleared = service.body_of("POST", k_metadata);
  // A cleared assignee is expressed by leaving the keys out, not by sending null.
  EXPECT_FALSE(cleared.contains("assigneeUserId"));
  EXPECT_FALSE(cleared.contains("assigneeAgentId"));
}

TEST_F(SaveTaskUpdate, WritesGoInOrderAndAFailureLeavesTheEarlierOnes) {
  update.project_section_id = "s2";
  update.title = SecretString("T");
  update.priority = "Low";
  // An empty list that is set differs from no list: it still sends the PUT, with an empty labelIds
  // array. Left unset, labels are not written.
  update.label_ids = std::vector<std::string>{};
  ASSERT_TRUE(save(true));
  EXPECT_EQ(writes(),
            (std::vector<std::string>{"POST " + std::string(k_save_move), "POST " + std::string(k_rekey),
                                      "POST " + std::string(k_metadata), "PUT /api/tasks/t1/labels"}));
  EXPECT_EQ(
      service.body_of("PUT", "/api/tasks/t1/labels"),
      (nlohmann::json{{"labelIds", nlohmann::json::array()}, {"introductions", nlohmann::json::array()}}));

  // Makes the third of the four writes fail. Move and rekey then reach a count of 2 and are not
  // undone, while labels stay at 1 from the first save because the failure ends the sequence.
  service.on("POST", k_metadata, reply(500, R"({"error":"down"})"));
  const auto failed = save(true);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is_api_status(500));
  EXPECT_EQ(service.count_of("POST", k_save_move), 2u);
  EXPECT_EQ(service.count_of("POST", k_rekey), 2u);
  EXPECT_EQ(service.count_of("PUT", "/api/tasks/t1/labels"), 1u);
}

TEST_F(SaveTaskUpdate, ALabelChangeForAnInaccessibleProjectIsRefusedBeforeAnyWrite) {
  // The project list holds p1 alone. The update also asks for a move and a new title, so an empty
  // write list shows that the project is checked before either is sent.
  update.project_id = "p-gone";
  update.title = SecretString("T");
  update.label_ids = std::vector<std::string>{"l1"};
  const auto refused = save(true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "refused: project p-gone is not accessible");
  EXPECT_TRUE(writes().empty());
}

TEST_F(SaveTaskUpdate, AKeyReadThatFailsAfterTheWritesIsTheOutcomesWarning) {
  constexpr std::string_view k_read_materials = "/api/sharing/resources/read-materials";
  update.priority = "Low";
  service.on("POST", k_read_materials, reply(500, R"({"error":"down"})"));
  const auto warned = save(true);
  // The metadata write has already taken effect, so a failed read back leaves the outcome
  // successful and is reported in its warning, next to the task's id.
  ASSERT_TRUE(warned) << warned.error().display();
  EXPECT_EQ(writes(), (std::vector<std::string>{"POST " + std::string(k_metadata)}));
  EXPECT_EQ(warned->value().at("id"), "t1");
  EXPECT_EQ(warned->warning(),
            "the task t1 was updated; reading it back failed: api error 500: {\"error\":\"down\"}");

  // An answer with no keys in it is still a good answer, so the warning is empty this time.
  service.on_json("POST", k_read_materials,
                  {{"ownerKeyrings", nlohmann::json::array()},
                   {"memberKeyrings", nlohmann::json::array()},
                   {"legacyGrants", nlohmann::json::array()},
                   {"wrapsByParent", nlohmann::json::array()}});
  const auto read = save(true);
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->warning(), "");
}

TEST_F(SaveTaskUpdate, NothingToWriteOnlyReadsTheTaskAgain) {
  const auto preview = save(false);
  ASSERT_TRUE(preview);
  EXPECT_EQ(
      preview->value().at("saveVia"),
      (nlohmann::json{{"content", nullptr}, {"labels", nullptr}, {"metadata", nullptr}, {"move", nullptr}}));
  EXPECT_EQ(preview->value().at("labels"), nullptr);
  const auto applied = save(true);
  ASSERT_TRUE(applied);
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(applied->value().at("id"), "t1");
  // Covers the preview and the applied save together: with no content to reseal, the key route is
  // not looked up.
  EXPECT_EQ(service.count_of("GET", "/api/tasks/t1/rekey-route"), 0u);
}

TEST_F(SaveTaskUpdate, APreviewNeverRotatesALeafKeyButSaysOneWouldBeMade) {
  task.project_resource_id = "p1";
  // Replaces the fixture's route with one marked invalid, the case in which a save would need a
  // new leaf key.
  service.on_json("GET", "/api/tasks/t1/rekey-route",
                  {{"canonicalResourceId", "r1"},
                   {"authorityResourceId", "r1"},
                   {"keyEpoch", -1},
                   {"authorityKeyEpoch", -1},
                   {"usesProjectKeyDirectly", false},
                   {"isPrivate", false},
                   {"invalid", true}});
  update.title = SecretString("T");
  const auto preview = save(false);
  ASSERT_TRUE(preview) << preview.error().display();
  EXPECT_EQ(preview->value().at("rotatesLeafKey"), true);
  EXPECT_TRUE(writes().empty());
  // The preview does not even ask for the plan of the rotation; it reports the need from the route
  // alone.
  EXPECT_EQ(service.count_of("GET", "/api/sharing/tasks/t1/project-leaf-plan"), 0u);
}

TEST_F(SaveTaskUpdate, ContentSealedUnderTheProjectKeyBeforeTheTaskHadItsOwnStillOpens) {
  // The task's own key (epoch 1) came later than its content, which the
  // project's key of the same epoch sealed.
  task.project_resource_id = "p1";
  task.encrypted_content = sealed_v3("Plan", "from before", key_of(0xB1), 1);
  // The project has keys for two epochs, and the content opens with the one for epoch 1.
  service.on_json("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project",
                  {{"epochs",
                    {{{"keyEpoch", 0}, {"wrappedRkDek", owner_copy(key_of(0xB0), me.dek)}},
                     {{"keyEpoch", 1}, {"wrappedRkDek", owner_copy(key_of(0xB1), me.dek)}}}}});
  service.on_json("GET", "/api/sharing/resources/p1/wraps", {{"wraps", nlohmann::json::array()}});
  update.title = SecretString("Plan v2");
  const auto applied = save(true);
  ASSERT_TRUE(applied) << applied.error().display();
  // The old text was read with the project's key but is written back under the task's own key,
  // 0xA1.
  EXPECT_EQ(opened(service.body_of("POST", k_rekey).at("encryptedContent"), key_of(0xA1), "task:t1"),
            R"({"title":"Plan v2","details":"from before"})");

  // Without that door the content stays unreadable and is not overwritten.
  task.project_resource_id.reset();
  EXPECT_FALSE(save(true));
}

}  // namespace
}  // namespace korvella::core::tasks
