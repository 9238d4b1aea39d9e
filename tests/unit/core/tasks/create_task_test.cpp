/*
 * Checks how a new task is validated, which key and binding seal it, and what is posted. The
 * fixture holds an account, a fake service, a project list and the arguments; a test adjusts
 * these, calls create() or create_task, then opens the posted ciphertext with the key it expects.
 * The cases move from a private project under the data key, through organization and personal
 * shared projects, to a subtask that takes its parent's key, with refusals checked along the way.
 * Changes to the project list must be made before create(), which scripts that list anew on each
 * call.
 */
#include "core/tasks/create_task.hpp"

#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "crypto/sharing_identity.hpp"
#include "crypto/wrapped_key.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::core::tasks {
namespace {

using namespace testing;

constexpr std::string_view k_create = "/api/tasks/";

struct CreateTask : ::testing::Test {
  // Members are initialized in the order they are declared, and the session is built from both the
  // account and the service. It therefore has to stay below them.
  TestAccount me = make_account(0x11);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  nlohmann::json projects = nlohmann::json::array({project_json("p1")});
  CreateTaskArgs args;

  void SetUp() override {
    // With no grants by default, a shared project's key can come only from the owner's copies a
    // test scripts, or from a grant added by act_as_agent_with_project_grant.
    service.on_json("GET", "/api/sharing/grants", {{"grants", nlohmann::json::array()}});
    // The service files what it is sent and answers with the task.
    service.on("POST", k_create, [](const ReceivedRequest& r) {
      const auto body = nlohmann::json::parse(r.body);
      nlohmann::json extra = {{"encryptedContent", body.at("encryptedContent")}};
      if (body.contains("sharedCreation")) {
        extra["resourceId"] = body["sharedCreation"]["resourceId"];
        extra["resourceKind"] = body["sharedCreation"]["resourceId"] == body["id"] ? "Task" : "Project";
      }
      return reply(
          201,
          task_json(body.at("id").get<std::string>(), body.at("projectId").get<std::string>(), extra).dump());
    });
    args.title = SecretString("Write the report");
    args.details = SecretString("by Friday");
    args.project_id = "p1";
  }

  // Publishes the current project list and then creates with the account's own data key. A test
  // that needs a different key calls create_task directly and must see to it that the list is
  // already scripted.
  Result<OpOutcome> create() {
    service.on_json("GET", "/api/projects/", projects);
    return create_task(session, me.dek, args);
  }

  // Returns the latest posted body, which lets a test create several tasks in turn and check each
  // one after its own call.
  nlohmann::json sent() const { return service.body_of("POST", k_create); }

  // Turns the outcome into one string for comparison. An unexpected success gives "created", so
  // the failed check shows what happened.
  std::string refusal() {
    const auto outcome = create();
    if (outcome) return "created";
    return outcome.error().display();
  }

  // This session as one of the account's agents, holding no key material of
  // the account's and an accepted grant of `owner`'s project p1 (key 0x52 at
  // epoch 2).
  void act_as_agent_with_project_grant(const TestAccount& owner) {
    // The account's key material is dropped and only the X25519 secret stays, so the project key
    // can be reached through the sealed grant alone. The data key is used on the next line just to
    // prepare that secret; the session does not receive it.
    session.key_material.reset();
    session.agent_x25519_sk = crypto::unwrap_identity_blob(me.wrapped_identity, me.dek)->x25519_secret;
    service.on_json("GET", "/api/sharing/grants",
                    {{"grants",
                      {{{"id", "g1"},
                        {"resourceId", "p1"},
                        {"resourceKind", "project"},
                        {"status", "accepted"},
                        {"direction", "incoming"},
                        {"ownerUserId", "u-owner"}}}}});
    service.on_json("GET", "/api/sharing/grants/g1/sealed",
                    sealed_grant_json(key_of(0x52), "p1", me, owner, 2, 2));
  }
};

TEST_F(CreateTask, APrivateTaskIsSealedUnderTheDataKeyWithItsOwnBinding) {
  const auto outcome = create();
  ASSERT_TRUE(outcome) << outcome.error().display();
  // Even a private project is probed for a shared key before the post. No key reply is scripted
  // here, and since the project is not marked as shared, the missing key leads to the data key and
  // not to a refusal.
  EXPECT_EQ(service.calls(),
            (std::vector<std::string>{"GET /api/projects/", "GET /api/sharing/grants",
                                      "GET /api/sharing/resource-keys/p1?kind=Project", "POST /api/tasks/"}));
  const auto body = sent();
  const std::string id = body.at("id");
  EXPECT_EQ(opened(body.at("encryptedContent"), me.dek, "task:" + id),
            R"({"title":"Write the report","details":"by Friday"})");
  EXPECT_EQ(scheme_and_epoch(body.at("encryptedContent")), std::make_pair(2, 0));
  EXPECT_EQ(body.at("priority"), "Medium");
  EXPECT_FALSE(body.contains("sharedCreation"));
  EXPECT_FALSE(body.contains("labelIds"));
  EXPECT_FALSE(body.contains("recurrenceSeriesId"));
  EXPECT_EQ(outcome->kind(), OpOutcome::Kind::Applied);
  EXPECT_EQ(outcome->value().at("id"), id);
  EXPECT_EQ(outcome->value().at("title"), "Write the report");
}

TEST_F(CreateTask, AProjectIsRequiredBeforeAnyRequest) {
  // Missing, empty and blank ids are treated alike. The last value holds a no-break space, so a
  // check for ASCII spaces alone would let it through.
  for (const auto& project : {std::optional<std::string>(), std::optional<std::string>(""),
                              std::optional<std::string>(" \t\u00a0")}) {
    args.project_id = project;
    const auto outcome = create();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), CliError::Kind::Config);
    EXPECT_EQ(
        outcome.error().message(),
        "a project is required: pass --project <id> (CLI) / project_id (MCP) so the task is filed on the "
        "intended board, never silently in Inbox. List boards with `korvella project list`.");
  }
  // The replies were scripted, so an empty call list means the project check comes before the
  // project list is fetched.
  EXPECT_TRUE(service.calls().empty());

  // Surrounding spaces pass and are compared and sent as given.
  args.project_id = " p1 ";
  projects = {project_json(" p1 ")};
  ASSERT_TRUE(create());
  EXPECT_EQ(sent().at("projectId"), " p1 ");
}

TEST_F(CreateTask, TheRecurrenceFrequencyDecidesTheSeriesAndTheBinding) {
  // Both spellings of none mean no recurrence, while the field is sent exactly as typed. Only
  // Daily yields a series id, and the content is then bound to "series:" plus that id in place of
  // the task id.
  for (const std::string frequency : {"NONE", "none", "Daily"}) {
    args.recurrence_frequency = frequency;
    ASSERT_TRUE(create());
    const auto body = sent();
    EXPECT_EQ(body.at("recurrenceFrequency"), frequency);
    const bool recurs = frequency == "Daily";
    EXPECT_EQ(body.contains("recurrenceSeriesId"), recurs) << frequency;
    const std::string binding = recurs ? "series:" + body.at("recurrenceSeriesId").get<std::string>()
                                       : "task:" + body.at("id").get<std::string>();
    EXPECT_TRUE(opened(body.at("encryptedContent"), me.dek, binding)) << frequency;
  }
}

TEST_F(CreateTask, RefusalsComeBeforeAnyWrite) {
  // The parent sits in p2 while the arguments name p1, and both ids must appear in the refusal.
  service.on_json("GET", "/api/tasks/parent-elsewhere", task_json("parent-elsewhere", "p2"));
  args.parent_task_id = "parent-elsewhere";
  EXPECT_EQ(
      refusal(),
      "refused: the parent task parent-elsewhere is in a different project (p2) than the one you gave "
      "(--project p1); nesting under it would cross projects. Create the task in the parent's project, or "
      "move it from the web — the assistant will not file a task under a foreign-project parent.");
  // This id is not scripted, so the service answers 404. That error is passed on as it is and not
  // reworded as a refusal.
  args.parent_task_id = "missing";
  EXPECT_EQ(refusal(), R"(api error 404: {"error":"not found"})");
  args.parent_task_id.reset();
  // Project ids are compared with case, so P1 does not match the listed p1.
  args.project_id = "P1";
  EXPECT_EQ(refusal(), "refused: project P1 is not accessible");
  args.project_id = "p1";

  // A recurring task in a shared project is refused before any key request.
  projects = {project_json("p1", {{"resourceId", "p1"}})};
  args.recurrence_frequency = "Weekly";
  EXPECT_EQ(refusal(), "refused: shared tasks cannot use recurrence");
  args.recurrence_frequency.reset();
  EXPECT_EQ(refusal(),
            "refused: could not recover the shared project key; refusing to create unreadable content");
  EXPECT_EQ(service.count_of("POST", k_create), 0u);
  EXPECT_EQ(service.count_of("GET", "/api/sharing/grants"), 1u);  // only the last case looked for keys
}

TEST_F(CreateTask, AnOrganizationProjectSealsUnderItsKeyAtItsEpoch) {
  // The orgId makes the difference from the personal project in the next test: the task is sealed
  // directly under the project's key, and sharedCreation carries nothing but the resource and its
  // epoch.
  projects = {project_json("p1", {{"resourceId", "p1"}, {"orgId", "o1"}})};
  service.on_json("GET", "/api/sharing/resource-keys/p1?kind=Project",
                  {{"keyEpoch", 3}, {"wrappedRkDek", owner_copy(key_of(0x53), me.dek)}});
  service.on_json("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project",
                  owner_epoch_list(me, 0, {{3, 0x53}}));
  ASSERT_TRUE(create());
  const auto body = sent();
  const std::string id = body.at("id");
  EXPECT_EQ(body.at("sharedCreation"), (nlohmann::json{{"resourceId", "p1"}, {"keyEpoch", 3}}));
  EXPECT_EQ(scheme_and_epoch(body.at("encryptedContent")), std::make_pair(3, 3));
  EXPECT_TRUE(opened(body.at("encryptedContent"), key_of(0x53), "task:" + id));

  // A subtask of a parent the project's sharing never reached would be unreadable there.
  service.on_json("GET", "/api/tasks/plain-parent", task_json("plain-parent", "p1"));
  args.parent_task_id = "plain-parent";
  EXPECT_EQ(refusal(),
            "refused: the parent is not materialized in the shared project; refusing to create an unreadable "
            "subtask");
}

TEST_F(CreateTask, ATopLevelTaskInASharedPersonalProjectGetsAKeyOfItsOwn) {
  // Shared but without an orgId, so the project is personal. The task gets a fresh key, sent in
  // two wrappings: one for the owner under the data key, one under the project key.
  projects = {project_json("p1", {{"resourceId", "p1"}})};
  service.on_json("GET", "/api/sharing/resource-keys/p1?kind=Project",
                  {{"keyEpoch", 2}, {"wrappedRkDek", owner_copy(key_of(0x52), me.dek)}});
  service.on_json("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project",
                  owner_epoch_list(me, 0, {{2, 0x52}}));
  const auto outcome = create();
  ASSERT_TRUE(outcome) << outcome.error().display();
  const auto body = sent();
  const std::string id = body.at("id");
  const auto& creation = body.at("sharedCreation");
  EXPECT_EQ(creation.at("resourceId"), id);
  EXPECT_EQ(creation.at("keyEpoch"), 2);
  EXPECT_EQ(creation.at("parentResourceId"), "p1");
  // Recovers the new key from the owner's copy first. The project's copy is then opened and
  // compared with it, since two different keys would leave one side unable to read the task.
  const auto task_key = crypto::open_split_wrapped_key(
      *crypto::split_wrapped_key(*crypto::decode_base64(creation.at("ownerWrappedRkDek").get<std::string>())),
      me.dek);
  ASSERT_TRUE(task_key);
  EXPECT_NE(*task_key, key_of(0x52));
  // The wrapping is tied to the child id, the parent id and both epochs. The new key takes the
  // project's epoch, so both are 2 here.
  EXPECT_EQ(
      crypto::unwrap_key(creation.at("wrappedChildKey").get<std::string>(), key_of(0x52), id, "p1", 2, 2),
      *task_key);
  EXPECT_EQ(scheme_and_epoch(body.at("encryptedContent")), std::make_pair(3, 2));
  EXPECT_TRUE(opened(body.at("encryptedContent"), *task_key, "task:" + id));

  // An agent reaches the project key through its grant, but its data key is
  // not the owner's: it cannot make the owner's copy of a new task key.
  const TestAccount owner = make_account(0x22);
  act_as_agent_with_project_grant(owner);
  // This key is present but is not the account's data key, which is what leads to the refusal. An
  // empty key, as in the next test, takes another path and leaves the owner's copy out. The
  // project list is still scripted from the create() call above.
  const SecretBytes agent_key(16, 7);
  const auto refused = create_task(session, agent_key, args);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "refused: creating a top-level task in a shared personal project requires full owner key access");
}

// An agent without a copy of the data key still writes into the project
// shared with it: the new key goes under the project's key alone, which the
// account opens, and no owner copy is made under a key it does not hold.
TEST_F(CreateTask, AnAgentWithoutTheDataKeyFilesTheNewKeyUnderTheProjectAlone) {
  const TestAccount owner = make_account(0x22);
  projects = {project_json("p1", {{"resourceId", "p1"}})};
  act_as_agent_with_project_grant(owner);
  // create() would pass the account's data key, so the list is scripted by hand and create_task is
  // called with an empty key.
  service.on_json("GET", "/api/projects/", projects);
  const auto outcome = create_task(session, SecretBytes(), args);
  ASSERT_TRUE(outcome) << outcome.error().display();
  const auto body = sent();
  const std::string id = body.at("id");
  const auto& creation = body.at("sharedCreation");
  EXPECT_EQ(creation.at("resourceId"), id);
  EXPECT_EQ(creation.at("keyEpoch"), 2);
  EXPECT_EQ(creation.at("parentResourceId"), "p1");
  EXPECT_FALSE(creation.contains("ownerWrappedRkDek"));
  // With no owner copy to compare against, the project's wrapping is the sole source of the new
  // key. Opening the content with it shows that whoever holds the project key can read the task.
  const auto task_key =
      crypto::unwrap_key(creation.at("wrappedChildKey").get<std::string>(), key_of(0x52), id, "p1", 2, 2);
  ASSERT_TRUE(task_key);
  EXPECT_NE(*task_key, key_of(0x52));
  EXPECT_EQ(scheme_and_epoch(body.at("encryptedContent")), std::make_pair(3, 2));
  EXPECT_TRUE(opened(body.at("encryptedContent"), *task_key, "task:" + id));
}

TEST_F(CreateTask, ASubtaskOfASharedParentJoinsTheParentsKey) {
  service.on_json("GET", "/api/tasks/t0",
                  task_json("t0", "p1", {{"resourceId", "r0"}, {"resourceKind", "Task"}}));
  // Both resource ids are r0 and both epochs are 4, so the task resource holds its own key and the
  // project key plays no part. The epoch list below supplies exactly that epoch.
  service.on_json("GET", "/api/tasks/t0/rekey-route",
                  {{"canonicalResourceId", "r0"},
                   {"authorityResourceId", "r0"},
                   {"keyEpoch", 4},
                   {"authorityKeyEpoch", 4},
                   {"usesProjectKeyDirectly", false},
                   {"isPrivate", false},
                   {"invalid", false}});
  service.on_json("GET", "/api/sharing/resource-keys/r0/epochs?kind=Task",
                  {{"epochs", {{{"keyEpoch", 4}, {"wrappedRkDek", owner_copy(key_of(0x44), me.dek)}}}}});
  args.parent_task_id = "t0";
  const auto outcome = create();
  ASSERT_TRUE(outcome) << outcome.error().display();
  const auto body = sent();
  EXPECT_EQ(body.at("sharedCreation"), (nlohmann::json{{"resourceId", "r0"}, {"keyEpoch", 4}}));
  EXPECT_EQ(body.at("parentTaskId"), "t0");
  EXPECT_TRUE(opened(body.at("encryptedContent"), key_of(0x44), "task:" + body.at("id").get<std::string>()));
  // The parent settles the key, so the project's key is not even requested.
  EXPECT_EQ(service.count_of("GET", "/api/sharing/resource-keys/p1?kind=Project"), 0u);

  // A route that cannot be resolved is worded for the creation.
  service.on_json("GET", "/api/tasks/t0/rekey-route",
                  {{"canonicalResourceId", "r0"},
                   {"authorityResourceId", "r0"},
                   {"keyEpoch", 9},
                   {"authorityKeyEpoch", 9},
                   {"usesProjectKeyDirectly", false},
                   {"isPrivate", false},
                   {"invalid", false}});
  EXPECT_EQ(
      refusal(),
      "refused: could not recover the current shared parent key; refusing to create unreadable content");
}

TEST_F(CreateTask, OnlyATransportFailureIsRepeatedWithTheSameBody) {
  // The counter sits behind a shared pointer so that the stored handler, whose call operator is
  // const, can still change it and it lives as long as the handler does.
  auto posts = std::make_shared<int>(0);
  service.on("POST", k_create, [posts](const ReceivedRequest& r) {
    if ((*posts)++ == 0) {
      ScriptedReply late = reply(201, "{}");
      // The first reply is held for 1500 ms against the 500 ms time-out set below, so the client
      // sees a transport failure although the service has received the request. Lowering the delay
      // under the time-out would remove the retry.
      late.delay = std::chrono::milliseconds(1500);  // past the client's time-out: no answer arrives
      return late;
    }
    const auto body = nlohmann::json::parse(r.body);
    return reply(201, task_json(body.at("id").get<std::string>(), "p1").dump());
  });
  FakeRetryTiming timing;
  session.client = test_client(service.base_url(), timing, std::chrono::milliseconds(500));
  const auto created = create();
  ASSERT_TRUE(created) << created.error().display();
  const auto requests = service.requests();
  // This must be a fatal check, because the comparison below indexes two bodies and would read
  // past the end if fewer had been sent.
  ASSERT_EQ(service.count_of("POST", k_create), 2u);
  std::vector<std::string> bodies;
  for (const auto& r : requests)
    if (r.method == "POST") bodies.push_back(r.body);
  // Equal bodies mean the same task id and ciphertext. A retry that minted a new id could file the
  // task twice if the first request had in fact been stored.
  EXPECT_EQ(bodies[0], bodies[1]);

  // A 409 is an answer, not a transport failure, so it is not repeated: the two earlier posts plus
  // this one make three.
  service.on("POST", k_create, reply(409, R"({"error":"conflict"})"));
  const auto refused = create();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_api_status(409));
  EXPECT_EQ(service.count_of("POST", k_create), 3u);
}

TEST_F(CreateTask, LabelsAreSentOnceEachInTheirOrder) {
  args.label_ids = std::vector<std::string>{};
  ASSERT_TRUE(create());
  EXPECT_FALSE(sent().contains("labelIds"));
  // The second "a" is dropped and the first keeps its place, giving a, b. An empty list, as above,
  // leaves the field out altogether.
  args.label_ids = std::vector<std::string>{"a", "b", "a"};
  ASSERT_TRUE(create());
  EXPECT_EQ(sent().at("labelIds"), (nlohmann::json{"a", "b"}));
  EXPECT_FALSE(sent().contains("labelIntroductions"));
}

}  // namespace
}  // namespace korvella::core::tasks
