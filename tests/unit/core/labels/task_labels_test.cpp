#include "core/labels/task_labels.hpp"

#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::labels {
namespace {

using namespace testing;

struct TaskLabels : ::testing::Test {
  TestAccount me = make_account(0x11);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  records::Project project;

  void SetUp() override {
    project.id = "p1";
    service.on("PUT", "/api/tasks/t1/labels", reply(204));
    service.on_json("GET", "/api/sharing/grants", {{"grants", nlohmann::json::array()}});
    service.on_json("GET", "/api/sharing/resource-keys/r1/epochs?kind=Project",
                    {{"epochs",
                      {{{"keyEpoch", 1}, {"wrappedRkDek", owner_copy(key_of(1), me.dek)}},
                       {{"keyEpoch", 2}, {"wrappedRkDek", owner_copy(key_of(2), me.dek)}}}}});
    service.on_json("GET", "/api/projects/p1/labels",
                    {{{"id", "a"}, {"projectId", "p1"}, {"keyEpoch", 2}},
                     {{"id", "b"}, {"projectId", "p1"}, {"keyEpoch", 1}}});
  }
};

TEST_F(TaskLabels, APersonalProjectSendsEachIdOnceWithoutAnyRead) {
  const std::vector<std::string> ids{"a", "b", "a"};
  ASSERT_TRUE(set_task_labels(session, me.dek, "t1", project, ids));
  EXPECT_EQ(service.calls(), (std::vector<std::string>{"PUT /api/tasks/t1/labels"}));
  EXPECT_EQ(service.body_of("PUT", "/api/tasks/t1/labels"),
            (nlohmann::json{{"labelIds", {"a", "b"}}, {"introductions", nlohmann::json::array()}}));
}

TEST_F(TaskLabels, AnOrganizationLabelMustAlreadyBeInTheProjectAtItsCurrentEpoch) {
  project.org_id = "o1";
  project.resource_id = "r1";
  const std::vector<std::string> present{"a"};
  const auto choice = label_introductions(session, me.dek, project, present);
  ASSERT_TRUE(choice) << choice.error().display();
  EXPECT_EQ(choice->label_ids, present);
  EXPECT_TRUE(choice->introductions.empty());

  // "b" is only there at an older epoch: it would need a new projection.
  const std::vector<std::string> stale{"a", "b"};
  const auto refused = set_task_labels(session, me.dek, "t1", project, stale);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "refused: organization label b is not available in project p1 yet; make it available there from "
            "the web "
            "app, then retry");
  EXPECT_EQ(service.count_of("PUT", "/api/tasks/t1/labels"), 0u);

  project.resource_id.reset();
  EXPECT_EQ(label_introductions(session, me.dek, project, present).error().display(),
            "refused: organization project p1 has no project resource key");
}

}  // namespace
}  // namespace korvella::core::labels
