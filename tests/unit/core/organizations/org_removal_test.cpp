#include "core/organizations/org_removal.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/trust/pending_removals.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/task_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::organizations {
namespace {

using namespace testing;

nlohmann::json project_grant(std::string id, std::string project, std::string user) {
  return {{"id", std::move(id)},      {"resourceId", std::move(project)}, {"resourceKind", "project"},
          {"status", "accepted"},     {"direction", "outgoing"},          {"memberType", "user"},
          {"memberEmail", user + "@x"}, {"memberUserId", user}};
}

struct RemoveOrgMember : ::testing::Test {
  FakeService service;
  TestAccount me = make_account(0x11);
  session::Session session = session_for(service, me.dek);
  const TempDir dir;
  const trust::PendingRemoval removal{session.email, "o1", "u-gone"};

  void SetUp() override {
    session.state_dir = dir.path();
    service.on_json("GET", "/api/projects/", {project_json("p1", {{"orgId", "o1"}}), project_json("p2")});
  }
  void list_grants(nlohmann::json grants) { service.on_json("GET", "/api/sharing/grants", {{"grants", grants}}); }
  bool noted() const { return *trust::is_removal_pending(session, removal); }
};

// A 404 counts as an earlier removal only when this device noted one or the
// member still holds a grant on the organization's projects; a mistyped id is
// the service's 404. The note is made before the DELETE and kept only while a
// re-run may have something to finish.
TEST_F(RemoveOrgMember, A404CountsAsAlreadyRemovedOnlyWithEvidenceThatTheMemberExisted) {
  struct Case {
    const char* name;
    ScriptedReply removal;
    bool noted_before;
    nlohmann::json grants;
    std::optional<bool> already_removed;  // none: the command fails with `error`
    std::string_view error;
    bool noted_after;
  };
  const nlohmann::json none = nlohmann::json::array();
  const nlohmann::json live = {project_grant("g-gone", "p1", "u-gone")};
  const nlohmann::json elsewhere = {project_grant("g-p2", "p2", "u-gone"), project_grant("g-x", "p1", "u-x")};
  const Case cases[] = {
      {"removed now", reply(204), false, none, false, "", false},
      {"noted by an earlier run", reply(404, "no member u-gone"), true, none, true, "", false},
      {"a live grant on an organization project", reply(404, "no member u-gone"), false, live, true, "", false},
      {"mistyped: no note, no grant on the organization's projects", reply(404, "no member u-gone"), false,
       elsewhere, std::nullopt, "api error 404: no member u-gone", false},
      {"refused", reply(403, "admins only"), false, none, std::nullopt, "api error 403: admins only", false},
      {"no clear answer: may be removed", reply(503, "down"), false, none, std::nullopt, "api error 503: down",
       true},
      {"refused after an earlier note", reply(403, "admins only"), true, none, std::nullopt,
       "api error 403: admins only", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)trust::clear_pending_removal(session, removal);
    if (c.noted_before) {
      ASSERT_TRUE(trust::note_pending_removal(session, removal));
    }
    service.on("DELETE", "/api/orgs/o1/members/u-gone", c.removal);
    service.on("DELETE", "/api/sharing/grants/g-gone", reply(204));
    list_grants(c.grants);
    const auto outcome = remove_org_member(session, me.dek, "o1", "u-gone", false, true);
    EXPECT_EQ(noted(), c.noted_after);
    if (!c.already_removed) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().display(), c.error);
      continue;
    }
    ASSERT_TRUE(outcome) << outcome.error().display();
    ASSERT_TRUE(*outcome);
    const auto& report = (*outcome)->value();
    EXPECT_EQ(report.at("removed"), true);
    EXPECT_EQ(report.contains("alreadyRemoved"), *c.already_removed);
    EXPECT_EQ(report.at("rotation").at("reason"), k_no_rotate_reason);
  }
}

// Whatever the rotation part, the removed member's live grants on the
// organization's projects are deleted; one that fails is named, and the note
// stays for the re-run that deletes it.
TEST_F(RemoveOrgMember, TheMembersGrantsOnTheOrganizationsProjectsAreDeletedAndAFailureIsNamed) {
  service.on("DELETE", "/api/orgs/o1/members/u-gone", reply(204));
  list_grants({project_grant("g1", "p1", "u-gone"), project_grant("g2", "p1", "u-gone"),
               project_grant("g-p2", "p2", "u-gone"), project_grant("g-stays", "p1", "u-x")});
  service.on("DELETE", "/api/sharing/grants/g1", reply(204));
  service.on("DELETE", "/api/sharing/grants/g2", reply(500, "grant store down"));
  const auto failed = remove_org_member(session, me.dek, "o1", "u-gone", false, true);
  ASSERT_TRUE(failed) << failed.error().display();
  EXPECT_EQ((*failed)->value().at("deletedGrants"), nlohmann::json({"g1"}));
  EXPECT_EQ((*failed)->value().at("grantDeleteErrors"),
            nlohmann::json({{{"error", "api error 500: grant store down"}, {"grantId", "g2"}, {"projectId", "p1"}}}));
  EXPECT_TRUE(noted());
  EXPECT_EQ(service.count_of("DELETE", "/api/sharing/grants/g-p2"), 0U);
  EXPECT_EQ(service.count_of("DELETE", "/api/sharing/grants/g-stays"), 0U);

  // The re-run meets 404 for the member, and for the grant the first run deleted.
  service.on("DELETE", "/api/orgs/o1/members/u-gone", reply(404, "no member u-gone"));
  service.on("DELETE", "/api/sharing/grants/g1", reply(404, "no grant g1"));
  service.on("DELETE", "/api/sharing/grants/g2", reply(204));
  const auto finished = remove_org_member(session, me.dek, "o1", "u-gone", false, true);
  ASSERT_TRUE(finished) << finished.error().display();
  EXPECT_EQ((*finished)->value().at("alreadyRemoved"), true);
  EXPECT_EQ((*finished)->value().at("deletedGrants"), nlohmann::json({"g1", "g2"}));
  EXPECT_FALSE((*finished)->value().contains("grantDeleteErrors"));
  EXPECT_FALSE(noted());
}

}  // namespace
}  // namespace korvella::core::organizations
