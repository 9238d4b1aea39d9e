/*
 * Checks the filters that decide which projects belong to an organization and which share grants
 * on them matter. The first two groups of tests read listings from the fake service and return ids
 * or e-mails in listing order; the last passes share grants in directly and needs no service. Each
 * listing mixes entries to keep with entries that fail one condition, so a dropped filter shows up
 * as an extra item.
 */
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
  // An organization without projects gives an empty list, not an error.
  EXPECT_EQ(org_projects(session, "o3"), std::vector<std::string>{});
}

nlohmann::json grant_of(std::string email, nlohmann::json extra) {
  nlohmann::json g = {{"id", "g-" + email},      {"resourceId", "p1"},      {"resourceKind", "project"},
                      {"status", "accepted"},    {"direction", "outgoing"}, {"memberType", "user"},
                      {"memberEmail", email},    {"memberUserId", "u-" + email}};
  // An argument of {} arrives as JSON null, which update() does not accept. Otherwise the given
  // fields replace the defaults, null values included.
  if (!extra.is_null()) g.update(extra);
  return g;
}

// Whoever the project is shared with counts, in the organization or not; only
// the excluded member's grants are left out, and the empty text leaves out nobody.
TEST_F(OrgProjects, LiveOutgoingGrantsOfTheProjectWithAnEmailButTheExcludedMembers) {
  // b is incoming, c revoked, d on another project and e has no e-mail, so those four drop out. f
  // stays because the status is matched in any letter case, and the second a stays because repeats
  // are not merged. h has no user id, so it can't match an excluded member and stays in all three
  // results.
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
  // Leaving out the last argument makes a grant without a user id, as in "no-user", which belongs
  // to no member.
  const auto grant = [](std::string id, std::string project, std::string status, std::string direction,
                        std::optional<std::string> member = std::nullopt) {
    records::ShareGrant g;
    g.id = std::move(id);
    g.resource_id = std::move(project);
    g.status = std::move(status);
    g.direction = std::move(direction);
    g.member_user_id = std::move(member);
    return g;
  };
  // Besides the two expected grants, each entry misses on one point: user, project, direction or
  // status. "on-p2" is kept although its status and direction are capitalised.
  const std::vector<records::ShareGrant> grants = {
      grant("on-p1", "p1", "accepted", "outgoing", "u-m"),
      grant("other", "p1", "accepted", "outgoing", "u-x"),
      grant("no-user", "p1", "pending", "outgoing"),
      grant("on-p9", "p9", "accepted", "outgoing", "u-m"),
      grant("incoming", "p2", "accepted", "incoming", "u-m"),
      grant("revoked", "p2", "revoked", "outgoing", "u-m"),
      grant("on-p2", "p2", "Pending", "Outgoing", "u-m"),
  };
  const std::vector<std::string> projects = {"p1", "p2"};
  std::vector<std::string> ids;
  for (const auto* g : member_project_grants(grants, projects, "u-m")) ids.push_back(g->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"on-p1", "on-p2"}));
  // An empty project list selects nothing; it does not mean every project.
  EXPECT_TRUE(member_project_grants(grants, {}, "u-m").empty());
}

}  // namespace
}  // namespace korvella::core::organizations
