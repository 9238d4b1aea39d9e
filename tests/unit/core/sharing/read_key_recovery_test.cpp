/*
 * Checks how the read keys for a whole list of tasks are recovered in one batch. Lookups gathered
 * from the tasks become a single read-materials request, and the answer is opened with the
 * account's data key or its sharing identity. The fixture tests serve JSON from a fake service,
 * run the batch, then compare the opened keys and sometimes the exact call log. The plain tests
 * take steps of that path by themselves: gathering lookups, building the request and picking label
 * projections. SetUp registers empty answers first, and a test replaces the ones it needs.
 */
#include "core/sharing/read_key_recovery.hpp"

#include <gtest/gtest.h>

#include "records/org_content.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::sharing {
namespace {

using namespace testing;
using records::ResourceKind;

constexpr std::string_view k_read_materials = "/api/sharing/resources/read-materials";

// The resource kind and id are set together or not at all, so a task built without a resource
// stands for one that needs no key of its own. The project becomes the parent through which a
// wrapped task key may be opened.
records::Task task(std::string id, std::string project, std::optional<std::string> resource = std::nullopt) {
  records::Task t;
  t.id = std::move(id);
  t.project_id = std::move(project);
  t.encrypted_content = "c2VhbGVk";
  if (resource) {
    t.resource_kind = ResourceKind::Task;
    t.resource_id = std::move(resource);
  }
  return t;
}

// All four lists are present but empty, so a test fills in only the ones it is about and the rest
// still parse as lists holding nothing.
nlohmann::json no_materials() {
  return {{"ownerKeyrings", nlohmann::json::array()},
          {"memberKeyrings", nlohmann::json::array()},
          {"legacyGrants", nlohmann::json::array()},
          {"wrapsByParent", nlohmann::json::array()}};
}

struct BatchReadKeys : ::testing::Test {
  TestAccount me = make_account(0x11);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);

  void SetUp() override {
    service.on_json("GET", "/api/sharing/grants", {{"grants", nlohmann::json::array()}});
    service.on_json("POST", k_read_materials, no_materials());
  }
};

TEST_F(BatchReadKeys, TasksThatNameNoResourceCostNoRequest) {
  std::vector<records::Task> tasks{task("t1", "p1"), task("t2", "p2")};
  tasks[1].org_id = "o1";
  tasks[1].project_resource_id = "pr";  // a project resource without a sealed name needs no key
  const auto keys = recover_task_read_keys(session, me.dek, tasks);
  ASSERT_TRUE(keys);
  EXPECT_TRUE(keys->resource_keys.empty());
  EXPECT_TRUE(service.calls().empty());
}

TEST(ReadKeyLookups, EveryResourceAndWrapParentIsAskedForOnceInByteOrder) {
  // t1 and t2 both name r1 but sit in different projects, so only one of p1 and p2 can become its
  // parent. t3 has the nil id as its project, which must not turn into a parent or be asked for.
  std::vector<records::Task> tasks{task("t1", "p1", "r1"), task("t2", "p2", "r1"),
                                   task("t3", "00000000-0000-0000-0000-000000000000", "r3")};
  // Here the project resource does carry a sealed name, so its key is needed and pr joins the
  // request. The test above sets the resource without the name and makes no request.
  tasks[2].project_resource_id = "pr";
  tasks[2].project_encrypted_content = "bmFtZQ==";
  // Subtasks are walked too: s1 and series-1 come from here alone. Series epoch 0 is a real epoch,
  // so a check that treats zero as unset would lose series-1.
  records::TaskSummary subtask;
  subtask.resource_kind = ResourceKind::Task;
  subtask.resource_id = "s1";
  subtask.recurrence_series_id = "series-1";
  subtask.series_key_epoch = 0;
  tasks[0].subtasks.push_back(subtask);
  tasks[1].encrypted_content.reset();
  tasks[1].recurrence_series_id = "series-2";
  tasks[1].series_key_epoch = 2;

  const auto lookups = collect_task_key_lookups(tasks);
  EXPECT_EQ(lookups.task_parents.at({ResourceKind::Task, "r1"}), "p1");  // the first task naming it
  EXPECT_EQ(lookups.series, (std::set<std::string>{"series-1", "series-2"}));
  const auto request = build_read_materials_request(lookups);
  // The parent p1 is listed as a resource as well, because its own keys must be opened before they
  // can open the wraps beneath it. p2 is in neither list, since r1 already has p1 as its parent.
  EXPECT_EQ(request.resource_ids, (std::vector<std::string>{"p1", "pr", "r1", "r3", "s1"}));
  EXPECT_EQ(request.wrap_parent_resource_ids, (std::vector<std::string>{"p1"}));
}

TEST_F(BatchReadKeys, PrefetchedMaterialsResolveEveryRingWithoutFurtherRequests) {
  const auto project_key = key_of(0x50);
  nlohmann::json materials = no_materials();
  materials["ownerKeyrings"] = {
      {{"resourceId", "p1"},
       {"resourceKind", "Project"},
       {"epochs",
        {{{"keyEpoch", 0}, {"wrappedRkDek", owner_copy(key_of(0x4F), me.dek)}},
         {{"keyEpoch", 1}, {"wrappedRkDek", owner_copy(project_key, me.dek)}}}}}};
  // The member key for r2 is sealed to the account's public key rather than wrapped under its data
  // key, so opening it needs the sharing identity.
  materials["memberKeyrings"] = {
      {{"resourceId", "r2"},
       {"resourceKind", "Task"},
       {"keys", {{{"keyEpoch", 4}, {"sealedRk", sealed_to(key_of(0xB4), me.x25519_public_key)}}}}}};
  // r1 opens in two steps: the owner record of p1 at epoch 1 gives key 0x50, and that key opens
  // the wrap holding 0xA1. The arguments of child_wrap repeat the ids and epochs in the record
  // around it, so change both together.
  materials["wrapsByParent"] = {
      {{"parentResourceKind", "Project"},
       {"parentResourceId", "p1"},
       {"wraps",
        {{{"childResourceId", "r1"},
          {"wrappedChildKey", child_wrap(key_of(0xA1), project_key, "r1", "p1", 1, 1)},
          {"parentKeyEpoch", 1},
          {"childKeyEpoch", 1}}}}}};
  service.on_json("POST", k_read_materials, materials);
  // A task under a project asks for its member keys only through an accepted grant.
  service.on_json("GET", "/api/sharing/grants",
                  {{"grants",
                    {{{"id", "g2"},
                      {"resourceId", "r2"},
                      {"resourceKind", "task"},
                      {"status", "accepted"},
                      {"direction", "incoming"}}}}});

  const std::vector<records::Task> tasks{task("t1", "p1", "r1"), task("t2", "p1", "r2"),
                                         task("t3", "p1", "r3")};
  const auto keys = recover_task_read_keys(session, me.dek, tasks);
  ASSERT_TRUE(keys) << keys.error().display();
  EXPECT_EQ(keys->resource_keys.at({ResourceKind::Task, "r1"}).at(1), key_of(0xA1));
  EXPECT_EQ(keys->resource_keys.at({ResourceKind::Task, "r2"}).at(4), key_of(0xB4));
  EXPECT_FALSE(keys->resource_keys.contains({ResourceKind::Task, "r3"}));  // nothing opens it
  // Only the grant is asked for once more: the member's epoch 4 is new here, and the grant vouches for it.
  EXPECT_EQ(service.calls(),
            (std::vector<std::string>{"GET /api/sharing/grants", "POST " + std::string(k_read_materials),
                                      "GET /api/sharing/grants/g2/sealed"}));
  EXPECT_EQ(service.body_of("POST", k_read_materials),
            (nlohmann::json{{"resourceIds", {"p1", "r1", "r2", "r3"}}, {"wrapParentResourceIds", {"p1"}}}));
}

TEST_F(BatchReadKeys, SeriesContentKeepsTheLastBlobOfAnEpochAndAMissingSeriesIsEmpty) {
  std::vector<records::Task> tasks{task("t1", "p1", "r1"), task("t2", "p1", "r2")};
  // Both tasks lose their own content and point at a series instead, which is what makes the batch
  // fetch series blobs. No route is registered for s2, so its fetch gets a 404 and must still
  // leave an empty entry rather than fail the batch.
  for (auto& [t, series] : {std::pair{&tasks[0], "s1"}, std::pair{&tasks[1], "s2"}}) {
    t->encrypted_content.reset();
    t->recurrence_series_id = series;
    t->series_key_epoch = 3;
  }
  // The two blobs at epoch 3 are told apart by their order in the list, so "second" replaces
  // "first". Epoch 1 is kept too, although neither task names it.
  service.on_json("GET", "/api/sharing/series/s1/blobs",
                  {{"blobs",
                    {{{"keyEpoch", 3}, {"resourceId", "r1"}, {"encryptedContent", "first"}},
                     {{"keyEpoch", 3}, {"resourceId", "r1"}, {"encryptedContent", "second"}},
                     {{"keyEpoch", 1}, {"resourceId", "r1"}, {"encryptedContent", "older"}}}}});
  const auto keys = recover_task_read_keys(session, me.dek, tasks);
  ASSERT_TRUE(keys) << keys.error().display();
  EXPECT_EQ(keys->series_blobs.at("s1"), (std::map<std::int32_t, std::string>{{1, "older"}, {3, "second"}}));
  EXPECT_TRUE(keys->series_blobs.at("s2").empty());
}

TEST_F(BatchReadKeys, AnIdentityThatDoesNotUnwrapFailsTheBatchRead) {
  // This identity is wrapped under the data key of another account, so me.dek cannot open it. The
  // whole batch fails with Unauthorized instead of returning whatever other keys could be opened.
  session.key_material->wrapped_x25519_sk = make_account(0x99).wrapped_identity;
  const std::vector<records::Task> tasks{task("t1", "p1", "r1")};
  const auto keys = recover_task_read_keys(session, me.dek, tasks);
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error().kind(), CliError::Kind::Unauthorized);
}

TEST_F(BatchReadKeys, OrganizationLabelNamesOpenAtTheProjectsCurrentEpoch) {
  const auto project_key = key_of(0x60);
  nlohmann::json materials = no_materials();
  materials["ownerKeyrings"] = {
      {{"resourceId", "p1"},
       {"resourceKind", "Project"},
       {"epochs",
        {{{"keyEpoch", 0}, {"wrappedRkDek", owner_copy(key_of(0x5E), me.dek)}},
         {{"keyEpoch", 1}, {"wrappedRkDek", owner_copy(key_of(0x5F), me.dek)}},
         {{"keyEpoch", 2}, {"wrappedRkDek", owner_copy(project_key, me.dek)}}}}}};
  service.on_json("POST", k_read_materials, materials);
  // Each projection is sealed for one organization, project, label id and epoch. Passing an id
  // that differs from the record's own is how l3 below gets content that was sealed for l1.
  const auto projection = [&](std::string label, std::string name, std::uint8_t epoch) {
    return *records::seal_org_label_projection(records::NamedContent{SecretString(name), {}, {}}, project_key,
                                              "o1", "p1", label, epoch);
  };
  service.on_json(
      "GET", "/api/projects/p1/labels",
      {{{"id", "l1"},
        {"projectId", "p1"},
        {"keyEpoch", 2},
        {"encryptedContent", projection("l1", "Urgent", 2)}},
       {{"id", "l2"}, {"projectId", "p1"}, {"keyEpoch", 1}, {"encryptedContent", projection("l2", "Old", 1)}},
       {{"id", "l3"},
        {"projectId", "p1"},
        {"keyEpoch", 2},
        {"encryptedContent", projection("l1", "Moved", 2)}}});
  std::vector<records::Task> tasks{task("t1", "p1", "r1")};
  // The organization id has to be the o1 the projections were sealed with, and the project
  // resource the p1 whose ring was served, or l1 would not open either.
  tasks[0].org_id = "o1";
  tasks[0].project_resource_id = "p1";
  tasks[0].project_encrypted_content = "bmFtZQ==";
  const auto keys = recover_task_read_keys(session, me.dek, tasks);
  ASSERT_TRUE(keys) << keys.error().display();
  ASSERT_EQ(keys->project_labels.size(), 1u);  // l2 is not current, l3 is bound to another label
  EXPECT_EQ(keys->project_labels.at({"p1", "l1"}).name.view(), "Urgent");
}

TEST(LabelProjections, OnlyTheCurrentEpochIsTakenAndForeignOrDuplicateOnesAreRefused) {
  // The highest epoch in the ring, 2, counts as current. Epoch 1 is left out, so the ring need not
  // be contiguous.
  ResourceKeyring ring;
  insert_key(ring, 0, key_of(1));
  insert_key(ring, 2, key_of(2));
  const auto label = [](std::string id, std::string project, std::int32_t epoch) {
    return records::ProjectLabel{std::move(id), std::move(project), epoch, std::nullopt};
  };
  // The cases fix the order of the checks. Label b of project q is refused even at old epoch 0, so
  // the project is checked before the epoch filter. Two copies of a at epoch 0 pass with nothing
  // taken, so duplicates are looked for only after it. Epoch 258 equals 2 modulo 256 and would be
  // taken as current if it were narrowed to a byte before the comparison.
  const struct {
    std::string name;
    std::vector<records::ProjectLabel> labels;
    std::variant<std::vector<std::string>, std::string> expected;  // ids taken, or the refusal
  } cases[] = {
      {"current only",
       {label("a", "p", 2), label("b", "p", 0), label("c", "p", 258)},
       std::vector<std::string>{"a"}},
      {"another project at any epoch",
       {label("a", "p", 2), label("b", "q", 0)},
       "a project-label projection named a different project"},
      {"duplicate at an older epoch", {label("a", "p", 0), label("a", "p", 0)}, std::vector<std::string>{}},
      {"duplicate at the current epoch",
       {label("a", "p", 2), label("a", "p", 2)},
       "a project-label projection was duplicated at the current project epoch"},
  };
  for (const auto& c : cases) {
    const auto taken = current_epoch_label_projections(c.labels, ring, "p");
    if (const auto* refusal = std::get_if<std::string>(&c.expected)) {
      ASSERT_FALSE(taken) << c.name;
      EXPECT_EQ(taken.error().kind(), CliError::Kind::Refused);
      EXPECT_EQ(taken.error().message(), *refusal) << c.name;
      continue;
    }
    ASSERT_TRUE(taken) << c.name;
    std::vector<std::string> ids;
    for (const auto* l : *taken) ids.push_back(l->id);
    EXPECT_EQ(ids, std::get<std::vector<std::string>>(c.expected)) << c.name;
  }
  // With an empty ring there is no current epoch, and the answer is an empty list before any label
  // is looked at: a label of project q is not even refused here.
  EXPECT_TRUE(
      current_epoch_label_projections(std::vector{label("a", "q", 2)}, ResourceKeyring{}, "p")->empty());
}

}  // namespace
}  // namespace korvella::core::sharing
