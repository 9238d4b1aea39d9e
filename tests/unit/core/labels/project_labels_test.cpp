/*
 * Runs list_project_labels against a fake service and compares the views or the refusal text it
 * returns. The fixture serves the project records, and a test adds key epochs and label rows for
 * op where it needs them. Request counts then show which endpoints were left alone.
 */
#include "core/labels/project_labels.hpp"

#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::core::labels {
namespace {

using namespace testing;

// The context string ties the sealed text to organization o1, project op and this label id. The
// key is chosen apart from the epoch, so epoch 2 with fill 0x31 gives a row that looks current but
// does not open.
nlohmann::json projection(std::string_view id, int epoch, std::uint8_t key_fill, std::string_view json) {
  return {{"id", id},
          {"projectId", "op"},
          {"keyEpoch", epoch},
          {"encryptedContent",
           sealed_v3(json, key_of(key_fill), "orglabelprojection:o1:op:" + std::string(id), static_cast<std::uint8_t>(epoch))}};
}

struct ProjectLabels : ::testing::Test {
  TestAccount me = make_account(0x11);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);

  void SetUp() override {
    serve_no_grants(service);
    service.on_json("GET", "/api/projects/",
                    {project_json("op", {{"orgId", "o1"}, {"resourceId", "op"}}), project_json("bare", {{"orgId", "o1"}}),
                     project_json("mine")});
  }
};

TEST_F(ProjectLabels, OnlyProjectionsAtTheCurrentEpochAreListedAndNoOrganizationKeyIsNeeded) {
  serve_owner_project_keys(service, me, "op", {{0, 0x30}, {1, 0x31}, {2, 0x32}});
  // Epoch 2 is the highest served, so a is dropped although 0x31 is the right key for its epoch 1.
  // The rest stay: b opens, c is sealed with epoch 1's key, and d has no content.
  service.on_json("GET", "/api/projects/op/labels",
                  {projection("a", 1, 0x31, R"({"name":"stale"})"), projection("b", 2, 0x32, R"({"name":"Bug","color":"red"})"),
                   projection("c", 2, 0x31, R"({"name":"wrong key"})"),
                   {{"id", "d"}, {"projectId", "op"}, {"keyEpoch", 2}}});
  const auto views = list_project_labels(session, me.dek, "o1", "op");
  ASSERT_TRUE(views) << views.error().display();
  ASSERT_EQ(views->size(), 3u);
  EXPECT_EQ((*views)[0], nlohmann::json({{"id", "b"},
                                         {"orgId", "o1"},
                                         {"projectId", "op"},
                                         {"scope", "project"},
                                         {"name", "Bug"},
                                         {"color", "red"},
                                         {"keyEpoch", 2},
                                         {"__undecryptable", nlohmann::json::array()}}));
  EXPECT_EQ((*views)[1].at("__undecryptable"), nlohmann::json({"name"}));
  // Without content the name is null but nothing counts as undecryptable, unlike c, whose content
  // is there and fails to open.
  EXPECT_TRUE((*views)[2].at("name").is_null());
  EXPECT_EQ((*views)[2].at("__undecryptable"), nlohmann::json::array());
  EXPECT_EQ(service.count_of("GET", "/api/orgs/"), 0u);
}

TEST_F(ProjectLabels, RefusalsOfTheProjectScope) {
  // The last scope belongs to o1 and has a resource key; it fails because this test serves no key
  // epochs for op.
  const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
      {{"o2", "op"}, "refused: the project does not belong to that organization"},
      {{"o1", "mine"}, "refused: the project does not belong to that organization"},
      {{"o1", "bare"}, "refused: the organization project has no project resource key"},
      {{"o1", "op"}, "refused: the current project key is unavailable"},
  };
  for (const auto& [scope, text] : cases) {
    const auto views = list_project_labels(session, me.dek, scope.first, scope.second);
    ASSERT_FALSE(views);
    EXPECT_EQ(views.error().display(), text);
  }
  EXPECT_EQ(service.count_of("GET", "/api/projects/op/labels"), 0u);
}

}  // namespace
}  // namespace korvella::core::labels
