/*
 * Covers creating, listing and deleting relations between tasks, and collecting the shared
 * resources that their ends name. On creation a custom label is sealed on the client and bound to
 * an id that the client also chooses, then the stored relation in the answer is opened again for
 * the result. A listing opens the tasks at both ends and fetches keys only for ends that sit on a
 * shared resource. The fake service echoes what it receives, so the results show that a label
 * survives the whole round trip.
 */
#include "core/tasks/relations.hpp"

#include "ops_fixture.hpp"

namespace korvella::core::tasks {
namespace {

using nlohmann::json;
using testing::opened;
using testing::sealed_title;

// Builds the short form of a task that a relation embeds for each end. Passing a resource sets its
// id and kind together, because a resource without both is ignored when keys are collected.
json end_task(std::string_view id, std::string sealed, std::optional<std::string> resource = std::nullopt) {
  json task = {{"id", id},
               {"encryptedContent", std::move(sealed)},
               {"isCompleted", false},
               {"priority", "Medium"},
               {"recurrenceFrequency", "none"},
               {"createdAt", "2026-01-01T00:00:00Z"}};
  if (resource) {
    task["resourceId"] = *resource;
    task["resourceKind"] = "Task";
  }
  return task;
}

json relation_json(std::string_view id, std::string_view kind, json source, json target,
                   std::optional<std::string> sealed_label = std::nullopt) {
  // The ids are read before source and target are moved from. A braced list is evaluated from left
  // to right, so the two id entries have to stay above sourceTask and targetTask.
  json relation = {{"id", id},
                   {"sourceTaskId", source.at("id")},
                   {"targetTaskId", target.at("id")},
                   {"kind", kind},
                   {"isActiveBlocker", false},
                   {"sourceTask", std::move(source)},
                   {"targetTask", std::move(target)},
                   {"createdAt", "2026-01-02T00:00:00Z"}};
  if (sealed_label) relation["encryptedContent"] = *sealed_label;
  return relation;
}

class RelationsTest : public testing::TaskOpsTest {
 protected:
  // The service answers a creation with the relation it stored.
  void echo_creation() {
    const json source = end_task("a", sealed_title("Alpha", dek, "task:a"));
    const json target = end_task("b", sealed_title("Beta", dek, "task:b"));
    // Captures the two ends by value, since the locals are gone when a request arrives.
    service.on("POST", "/api/tasks/a/relations", [source, target](const testing::ReceivedRequest& r) {
      const json body = json::parse(r.body);
      std::optional<std::string> label;
      // The label is echoed only if one was sent, so a label in the result must have come from the
      // request.
      if (body.contains("encryptedContent")) label = body.at("encryptedContent").get<std::string>();
      return testing::reply(200, relation_json(body.at("id").get<std::string>(),
                                               body.at("kind").get<std::string>(), source, target, label)
                                     .dump());
    });
  }
};

TEST_F(RelationsTest, ACustomLabelIsSealedUnderTheDataKeyBoundToTheNewRelation) {
  echo_creation();
  // The kind is matched without regard to case, but it is sent as the caller wrote it.
  for (const std::string kind : {"Custom", "cUSTOM"}) {
    const auto outcome = create_task_relation(session, dek, "a", "b", kind, "waits on");
    ASSERT_TRUE(outcome) << outcome.error().display();
    const auto request = service.requests().back();
    // Keeps the fields in the order they were sent, which the key list below compares.
    const auto sent = nlohmann::ordered_json::parse(request.body);
    const std::string id = sent.at("id");
    // In the 8-4-4-4-12 text form of a UUID, index 14 is the first digit of the third group, which
    // holds the version. A 7 there means a time-ordered id.
    EXPECT_EQ(id[14], '7');
    std::vector<std::string> keys;
    for (const auto& item : sent.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "targetTaskId", "kind", "encryptedContent"}));
    EXPECT_EQ(sent.at("kind"), kind);
    EXPECT_EQ(sent.at("targetTaskId"), "b");
    // The binding contains the new relation's id, so the id has to exist before the label is
    // sealed; an id assigned by the service would come too late.
    EXPECT_EQ(opened(json(sent.at("encryptedContent")), dek, "taskrelation:" + id), R"({"name":"waits on"})");
    EXPECT_EQ(outcome->value().at("customLabel"), "waits on");
    EXPECT_EQ(outcome->value().at("sourceTask").at("title"), "Alpha");
    EXPECT_EQ(outcome->value().at("targetTask").at("title"), "Beta");
  }
}

TEST_F(RelationsTest, OtherKindsGoUnchangedAndCarryNoContent) {
  echo_creation();
  // The client does not keep a list of valid kinds: an unknown one is passed on and left for the
  // service to judge.
  for (const std::string kind : {"Blocks", "NotAKindTheServiceKnows"}) {
    ASSERT_TRUE(create_task_relation(session, dek, "a", "b", kind, std::nullopt));
    const json sent = json::parse(service.requests().back().body);
    EXPECT_EQ(sent.at("kind"), kind);
    EXPECT_FALSE(sent.contains("encryptedContent"));
  }
}

TEST_F(RelationsTest, LabelAndKindMustAgreeBeforeAnyRequest) {
  // A custom kind needs a label and other kinds must not have one. "Customer" shows that the whole
  // word is compared, not just its beginning.
  const struct {
    std::string kind;
    std::optional<std::string_view> label;
    std::string message;
  } cases[] = {
      {"custom", std::nullopt, "custom task relations require a custom label"},
      {"Blocks", "a label", "custom labels are only valid when kind is Custom"},
      {"Customer", "a label", "custom labels are only valid when kind is Custom"},
  };
  for (const auto& c : cases) {
    const auto outcome = create_task_relation(session, dek, "a", "b", c.kind, c.label);
    ASSERT_FALSE(outcome) << c.kind;
    EXPECT_EQ(outcome.error().kind(), CliError::Kind::Config);
    EXPECT_EQ(outcome.error().message(), c.message);
  }
  // All three mismatches are caught locally, before anything is sent.
  EXPECT_TRUE(service.calls().empty());
}

TEST_F(RelationsTest, AServiceRefusalOfTheKindComesBackAsItIs) {
  service.on("POST", "/api/tasks/a/relations", testing::reply(400, R"({"error":"unknown relation kind"})"));
  const auto outcome = create_task_relation(session, dek, "a", "b", "Sideways", std::nullopt);
  ASSERT_FALSE(outcome);
  // The status survives, so a caller can tell the service's refusal from the local configuration
  // errors.
  EXPECT_TRUE(outcome.error().is_api_status(400));
}

TEST_F(RelationsTest, AListingWithoutSharedEndsAsksForNoKeys) {
  const json a = end_task("a", sealed_title("Alpha", dek, "task:a"));
  const json b = end_task("b", sealed_title("Beta", dek, "task:b"));
  // The answer leaves out activeBlockers, which still has to come out as an empty array rather
  // than be missing.
  service.on_json("GET", "/api/tasks/a/relations",
                  {{"outgoing", {relation_json("r1", "Blocks", a, b)}},
                   {"incoming", {relation_json("r2", "Related", b, a)}}});
  const auto outcome = list_task_relations(session, dek, "a");
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->value().at("outgoing")[0].at("targetTask").at("title"), "Beta");
  EXPECT_EQ(outcome->value().at("incoming")[0].at("sourceTask").at("title"), "Beta");
  EXPECT_EQ(outcome->value().at("activeBlockers"), json::array());
  // Both ends are sealed with the account's own data key, so the listing is the only request.
  EXPECT_EQ(service.calls(), std::vector<std::string>{"GET /api/tasks/a/relations"});
}

TEST_F(RelationsTest, ASharedResourceIsLoadedOnceForEveryRelationThatNamesIt) {
  // Makes resource rs available with a key at epoch 2; nothing is set up for ru, so the task u
  // cannot be opened.
  share_task("s", "rs", {2}, 2);
  const json mine = end_task("a", sealed_title("Alpha", dek, "task:a"));
  const json shared = end_task("s", testing::sealed_title_v3("Shared", resource_key(2), "task:s", 2), "rs");
  const json unreadable =
      end_task("u", testing::sealed_title_v3("Hidden", testing::key_of(0x5A), "task:u", 0), "ru");
  service.on_json(
      "GET", "/api/tasks/a/relations",
      {{"outgoing",
        {relation_json("r1", "Blocks", mine, shared), relation_json("r2", "Related", mine, unreadable)}},
       {"activeBlockers", {relation_json("r3", "Blocks", shared, mine)}}});
  const auto outcome = list_task_relations(session, dek, "a");
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->value().at("outgoing")[0].at("targetTask").at("title"), "Shared");
  EXPECT_EQ(outcome->value().at("activeBlockers")[0].at("sourceTask").at("title"), "Shared");
  // An end that cannot be opened gets a null title and does not fail the listing or hide the other
  // relations.
  EXPECT_EQ(outcome->value().at("outgoing")[1].at("targetTask").at("title"), nullptr);
  // Two relations name rs, once as target and once as source, yet its epochs are fetched a single
  // time.
  EXPECT_EQ(service.count_of("GET", "/api/sharing/resource-keys/rs/epochs?kind=Task"), 1u);
}

TEST_F(RelationsTest, DeletionPreviewsWithoutARequestAndDeletesWhenApplied) {
  const auto preview = delete_task_relation(session, "a", "r1", false);
  ASSERT_TRUE(preview);
  EXPECT_EQ(testing::kind_of(*preview), "DryRun delete_task_relation");
  EXPECT_EQ(preview->value(), (json{{"relationId", "r1"}, {"taskId", "a"}}));
  // The preview is built from the arguments alone and does not check that the relation exists.
  EXPECT_TRUE(service.calls().empty());

  // A 204 has no body, so the applied result also has to be built from the arguments.
  service.on("DELETE", "/api/tasks/a/relations/r1", testing::reply(204));
  const auto applied = delete_task_relation(session, "a", "r1", true);
  ASSERT_TRUE(applied) << applied.error().display();
  EXPECT_EQ(applied->value(), (json{{"deleted", true}, {"relationId", "r1"}, {"taskId", "a"}}));
  EXPECT_EQ(service.calls(), std::vector<std::string>{"DELETE /api/tasks/a/relations/r1"});
}

TEST(RelationResources, PairsNeedBothPartsAndComeOnce) {
  records::TaskRelationTask task;
  RelationResources list;
  // Neither an id nor a kind is set, so nothing is added.
  push_relation_resource(list, task);
  task.resource_id = "r1";
  push_relation_resource(list, task);  // no kind
  task.resource_kind = records::ResourceKind::Task;
  push_relation_resource(list, task);
  // The same pair again, which must not add a second entry.
  push_relation_resource(list, task);
  task.resource_kind = records::ResourceKind::Project;
  push_relation_resource(list, task);  // same id, other kind
  EXPECT_EQ(list,
            (RelationResources{{records::ResourceKind::Task, "r1"}, {records::ResourceKind::Project, "r1"}}));
}

}  // namespace
}  // namespace korvella::core::tasks
