/*
 * Checks which label ids and introductions are sent when a task's labels are set. The fixture
 * serves an organization at key epoch 2, a project at key epoch 4, the project's own label rows
 * and the organization's catalogue. label_introductions is tested directly for its choice, and
 * set_task_labels through the body of the PUT it sends. A label the project lacks at its current
 * epoch has to be opened from the catalogue and sealed again under the project key; tests vary the
 * project or the chosen ids to reach the other outcomes.
 */
#include "core/labels/task_labels.hpp"

#include <gtest/gtest.h>

#include "crypto/org_keys.hpp"
#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::core::labels {
namespace {

using namespace testing;

constexpr std::uint8_t k_org_key = 0x02;
constexpr std::uint8_t k_project_key = 0x35;

// Catalogue content is sealed with a key derived from the organization key, not with that key
// itself, and its context names the organization and label but no project.
std::string catalogue_sealed(std::string_view json, std::string_view label_id, std::uint8_t epoch) {
  return sealed_v3(json, *crypto::derive_org_content_key(key_of(k_org_key)), "orglabel:o1:" + std::string(label_id),
                   epoch);
}

nlohmann::json entry(std::string_view id, int epoch, const nlohmann::json& content) {
  nlohmann::json label = {{"id", id}, {"orgId", "o1"}, {"orgKeyEpoch", epoch}, {"taskCount", 0}, {"projectionCount", 0}};
  // A null content leaves the field out altogether instead of sending a JSON null; the label bare
  // relies on this.
  if (!content.is_null()) label["encryptedContent"] = content;
  return label;
}

struct TaskLabels : ::testing::Test {
  TestAccount me = make_account(0x11);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  records::Project project;
  // Kept as a member so that the catalogue entry and the expected introduction hold the very same
  // sealed string.
  std::string blue = catalogue_sealed(R"({"name":"blue","color":"navy"})", "blue", 2);

  void SetUp() override {
    serve_no_grants(service);
    serve_org(service, me, org_json("o1", 2), {{2, k_org_key}});
    serve_owner_project_keys(service, me, "op", {{0, 0x30}, {1, 0x31}, {2, 0x32}, {3, 0x33}, {4, k_project_key}});
    // The project's current epoch is 4, so red is present while blue, last sealed at epoch 3,
    // counts as missing despite having a row.
    service.on_json("GET", "/api/projects/op/labels", {{{"id", "red"}, {"projectId", "op"}, {"keyEpoch", 4}},
                                                       {{"id", "blue"}, {"projectId", "op"}, {"keyEpoch", 3}}});
    service.on_json("GET", "/api/orgs/o1/labels",
                    {entry("blue", 2, blue), entry("stale", 1, catalogue_sealed(R"({"name":"s"})", "stale", 1)),
                     entry("bare", 2, nullptr)});
    service.on("PUT", "/api/tasks/t1/labels", reply(204));
    project.id = "op";
    project.org_id = "o1";
    project.resource_id = "op";
  }
};

TEST_F(TaskLabels, APersonalProjectSendsTheIdsOnceEachWithoutAnyOtherRequest) {
  // Without an organization and a resource key the project is personal, so none of the answers
  // prepared in SetUp is asked for.
  project.org_id.reset();
  project.resource_id.reset();
  ASSERT_TRUE(set_task_labels(session, me.dek, "t1", project, std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(service.calls(), std::vector<std::string>{"PUT /api/tasks/t1/labels"});
  EXPECT_EQ(service.body_of("PUT", "/api/tasks/t1/labels"),
            nlohmann::json({{"labelIds", {"a", "b"}}, {"introductions", nlohmann::json::array()}}));
  // An empty choice is still sent, as two empty arrays, rather than skipped.
  ASSERT_TRUE(set_task_labels(session, me.dek, "t1", project, {}));
  EXPECT_EQ(service.body_of("PUT", "/api/tasks/t1/labels"),
            nlohmann::json({{"labelIds", nlohmann::json::array()}, {"introductions", nlohmann::json::array()}}));
}

TEST_F(TaskLabels, LabelsPresentAtTheCurrentEpochNeedNoOrganizationKey) {
  const auto choice = label_introductions(session, me.dek, project, std::vector<std::string>{"red", "red"});
  ASSERT_TRUE(choice) << choice.error().display();
  EXPECT_EQ(choice->label_ids, std::vector<std::string>{"red"});
  EXPECT_TRUE(choice->introductions.empty());
  EXPECT_EQ(service.count_of("GET", "/api/orgs/o1/key-grants"), 0u);
}

TEST_F(TaskLabels, AMissingLabelIsIntroducedUnderTheProjectKeyOnce) {
  ASSERT_TRUE(set_task_labels(session, me.dek, "t1", project, std::vector<std::string>{"blue", "red", "blue"}));
  const auto body = service.body_of("PUT", "/api/tasks/t1/labels");
  EXPECT_EQ(body.at("labelIds"), nlohmann::json({"blue", "red"}));
  ASSERT_EQ(body.at("introductions").size(), 1u);
  const auto& introduction = body.at("introductions")[0];
  EXPECT_EQ(introduction.at("labelId"), "blue");
  EXPECT_EQ(introduction.at("keyEpoch"), 4);
  // The introduction carries the catalogue's sealed string unchanged beside the new copy, which
  // opens under the project key and the projection context to the same JSON.
  EXPECT_EQ(introduction.at("expectedCanonicalEncryptedContent"), blue);
  EXPECT_EQ(opened(introduction.at("encryptedContent"), key_of(k_project_key), "orglabelprojection:o1:op:blue"),
            R"({"name":"blue","color":"navy"})");
  EXPECT_EQ(scheme_and_epoch(introduction.at("encryptedContent")), std::make_pair(3, 4));
  // The project's key is loaded before the organization key is opened.
  const auto calls = service.calls();
  // Gives the position of the first matching call, or calls.size() when there is none.
  const auto at = [&](std::string_view call) { return std::ranges::find(calls, call) - calls.begin(); };
  EXPECT_LT(at("GET /api/sharing/resource-keys/op/epochs?kind=Project"), at("GET /api/orgs/o1/key-grants"));
}

TEST_F(TaskLabels, RefusalsNameTheLabelAndNothingIsSent) {
  const std::pair<std::string, std::string> cases[] = {
      {"nowhere", "refused: label nowhere is not in this organization's label catalogue"},
      {"bare", "refused: organization label bare carries no content"},
      {"stale",
       "refused: organization label stale is sealed under an older organization key; open it                  in "
       "the web app once so it is re-sealed, then retry"},
  };
  for (const auto& [id, text] : cases) {
    // blue could be introduced by itself, so pairing it with a bad label shows that one refusal
    // stops the whole change.
    const auto result = set_task_labels(session, me.dek, "t1", project, std::vector<std::string>{"blue", id});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), text);
  }
  // org_id stays set, so this is an organization project lacking its key, not a personal one. red
  // needs no introduction, yet the change is refused.
  project.resource_id.reset();
  const auto result = set_task_labels(session, me.dek, "t1", project, std::vector<std::string>{"red"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "refused: organization project op has no project resource key");
  EXPECT_EQ(service.count_of("PUT", "/api/tasks/t1/labels"), 0u);
}

TEST_F(TaskLabels, AProjectWhoseKeyIsNotHeldIsRefused) {
  // Replaces the epochs from SetUp with none, so there is no current epoch to hold red's row
  // against.
  serve_owner_project_keys(service, me, "op", {});
  const auto result = label_introductions(session, me.dek, project, std::vector<std::string>{"red"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "refused: the current key for organization project op is unavailable");
}

}  // namespace
}  // namespace korvella::core::labels
