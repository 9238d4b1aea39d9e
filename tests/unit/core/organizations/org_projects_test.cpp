#include "core/organizations/org_projects.hpp"

#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::core::organizations {
namespace {

using namespace testing;

struct OrgProjects : ::testing::Test {
  FakeService service;
  TestAccount me = make_account(0x11);
  session::Session session = session_for(service, me.dek);
};

TEST_F(OrgProjects, OnlyTheOrganizationsProjectsInServiceOrder) {
  service.on_json("GET", "/api/projects/",
                  {project_json("b", {{"orgId", "o1"}}), project_json("a"), project_json("c", {{"orgId", "o2"}}),
                   project_json("d", {{"orgId", "o1"}})});
  EXPECT_EQ(org_projects(session, "o1"), (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(org_projects(session, "o3"), std::vector<std::string>{});
}

TEST_F(OrgProjects, OnlyLiveOutgoingGrantsOfTheProjectWithAnEmailToACurrentMember) {
  auto grant = [](std::string email, nlohmann::json extra) {
    nlohmann::json g = {{"id", "g"},          {"resourceId", "p1"},    {"resourceKind", "project"},
                        {"status", "accepted"}, {"direction", "outgoing"}, {"memberType", "user"},
                        {"memberEmail", email}, {"memberUserId", "u-" + email}};
    if (!extra.is_null()) g.update(extra);
    return g;
  };
  service.on_json("GET", "/api/sharing/grants",
                  {{"grants",
                    {grant("a", {}), grant("b", {{"direction", "incoming"}}), grant("c", {{"status", "revoked"}}),
                     grant("d", {{"resourceId", "p2"}}), grant("e", {{"memberEmail", nullptr}}),
                     grant("f", {{"status", "PENDING"}}), grant("gone", {}), grant("a", {}),
                     grant("h", {{"memberUserId", nullptr}})}}});
  const OrgMemberIds everyone = {"u-a", "u-b", "u-c", "u-d", "u-e", "u-f", "u-gone", "u-h"};
  EXPECT_EQ(org_project_grants(session, "p1", everyone), (std::vector<std::string>{"a", "f", "gone", "a"}));
  // A removed member's grant is still listed live; it no longer counts.
  const OrgMemberIds staying = {"u-a", "u-f"};
  EXPECT_EQ(org_project_grants(session, "p1", staying), (std::vector<std::string>{"a", "f", "a"}));
}

}  // namespace
}  // namespace korvella::core::organizations
