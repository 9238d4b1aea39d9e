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

nlohmann::json grant_of(std::string email, nlohmann::json extra) {
  nlohmann::json g = {{"id", "g-" + email},      {"resourceId", "p1"},      {"resourceKind", "project"},
                      {"status", "accepted"},    {"direction", "outgoing"}, {"memberType", "user"},
                      {"memberEmail", email},    {"memberUserId", "u-" + email}};
  if (!extra.is_null()) g.update(extra);
  return g;
}

// Whoever the project is shared with counts, in the organization or not; only
// the excluded member's grants are left out, and the empty text leaves out nobody.
TEST_F(OrgProjects, LiveOutgoingGrantsOfTheProjectWithAnEmailButTheExcludedMembers) {
  service.on_json("GET", "/api/sharing/grants",
                  {{"grants",
                    {grant_of("a", {}), grant_of("b", {{"direction", "incoming"}}),
                     grant_of("c", {{"status", "revoked"}}), grant_of("d", {{"resourceId", "p2"}}),
                     grant_of("e", {{"memberEmail", nullptr}}), grant_of("f", {{"status", "PENDING"}}),
                     grant_of("gone", {}), grant_of("a", {}), grant_of("h", {{"memberUserId", nullptr}})}}});
  EXPECT_EQ(org_project_grants(session, "p1", ""), (std::vector<std::string>{"a", "f", "gone", "a", "h"}));
  EXPECT_EQ(org_project_grants(session, "p1", "u-gone"), (std::vector<std::string>{"a", "f", "a", "h"}));
  // Every grant of the excluded member goes, a repeat included.
  EXPECT_EQ(org_project_grants(session, "p1", "u-a"), (std::vector<std::string>{"f", "gone", "h"}));
}

TEST(MemberProjectGrants, TheMembersLiveGrantsOnTheGivenProjectsOnly) {
  const std::vector<records::ShareGrant> grants = {
      {.id = "on-p1", .resource_id = "p1", .status = "accepted", .direction = "outgoing", .member_user_id = "u-m"},
      {.id = "other", .resource_id = "p1", .status = "accepted", .direction = "outgoing", .member_user_id = "u-x"},
      {.id = "no-user", .resource_id = "p1", .status = "pending", .direction = "outgoing"},
      {.id = "on-p9", .resource_id = "p9", .status = "accepted", .direction = "outgoing", .member_user_id = "u-m"},
      {.id = "incoming", .resource_id = "p2", .status = "accepted", .direction = "incoming",
       .member_user_id = "u-m"},
      {.id = "revoked", .resource_id = "p2", .status = "revoked", .direction = "outgoing", .member_user_id = "u-m"},
      {.id = "on-p2", .resource_id = "p2", .status = "Pending", .direction = "Outgoing", .member_user_id = "u-m"},
  };
  const std::vector<std::string> projects = {"p1", "p2"};
  std::vector<std::string> ids;
  for (const auto* g : member_project_grants(grants, projects, "u-m")) ids.push_back(g->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"on-p1", "on-p2"}));
  EXPECT_TRUE(member_project_grants(grants, {}, "u-m").empty());
}

}  // namespace
}  // namespace korvella::core::organizations
