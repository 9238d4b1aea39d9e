#include "core/organizations/org_removal.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/organizations/no_member_removal.hpp"
#include "core/organizations/removal_leftovers.hpp"
#include "core/trust/pending_removals.hpp"
#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"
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
  // A 403 names the promotion an admin gives first (this account's id unknown here: it published no key).
  const std::string admins_only =
      "refused: the service refused to remove u-gone from organization o1 (api error 403: admins only), and "
      "nothing was removed: only an admin of the organization removes its members; first an admin runs "
      "`korvella org member role --role admin o1` and this account's user id, then this account runs the "
      "same command again";
  const Case cases[] = {
      {"removed now", reply(204), false, none, false, "", false},
      {"noted by an earlier run", reply(404, "no member u-gone"), true, none, true, "", false},
      {"a live grant on an organization project", reply(404, "no member u-gone"), false, live, true, "",
       false},
      {"mistyped: no note, no grant on the organization's projects", reply(404, "no member u-gone"), false,
       elsewhere, std::nullopt, "api error 404: no member u-gone", false},
      {"refused", reply(403, "admins only"), false, none, std::nullopt, admins_only, false},
      {"no clear answer: may be removed", reply(503, "down"), false, none, std::nullopt,
       "api error 503: down", true},
      {"refused after an earlier note", reply(403, "admins only"), true, none, std::nullopt, admins_only,
       true},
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

// This account holds the organization key and owns p1, where the removed
// member holds a grant: p1 is re-keyed, then the grant is deleted.
struct RemoveOrgMemberWithKey : RemoveOrgMember {
  session::Session keyed = session_for(service, me.dek, me.wrapped_identity);
  std::optional<ScriptedReply> listing_after_advance;
  std::size_t earlier_advances = 0;

  void SetUp() override {
    RemoveOrgMember::SetUp();
    keyed.state_dir = dir.path();
    service.on_json("GET", "/api/orgs/o1", org_json("o1", 0));
    serve_org(service, me, org_json("o1", 0), {{0, 0x77}});
    service.on_json("GET", "/api/orgs/o1/members",
                    {{"members",
                      {{{"memberUserId", "u-gone"},
                        {"displayName", "Gone"},
                        {"role", "Member"},
                        {"status", "Active"}}}}});
    serve_owner_project_keys(service, me, "p1", {{0, 0x20}});
    service.on_json("GET", "/api/projects/p1/labels", nlohmann::json::array());
    service.on("PUT", "/api/orgs/resources/p1/keys", reply(204));
    service.on("POST", "/api/sharing/resources/p1/advance-epoch", reply(204));
    service.on("DELETE", "/api/orgs/o1/members/u-gone", reply(204));
    // The grant listing once the project is advanced is the one the deletion reads.
    service.on("GET", "/api/sharing/grants", [this](const ReceivedRequest&) {
      if (listing_after_advance &&
          service.count_of("POST", "/api/sharing/resources/p1/advance-epoch") > earlier_advances)
        return *listing_after_advance;
      return reply(200, nlohmann::json{{"grants", {project_grant("g-gone", "p1", "u-gone")}}}.dump());
    });
  }

  nlohmann::json removal_rows() {
    const auto outcome = remove_org_member(keyed, me.dek, "o1", "u-gone", true, true);
    EXPECT_TRUE(outcome) << outcome.error().display();
    if (!outcome || !*outcome) return nullptr;
    return (*outcome)->value().at("rotation").at("projects");
  }
};

// What the deletion leaves is on the row of the project it concerns, and it
// fails the command: a removal is not done while a grant of the member is live.
TEST_F(RemoveOrgMemberWithKey, AGrantLeftLiveIsOnItsProjectsRowAndFailsTheRemoval) {
  struct Case {
    const char* name;
    std::optional<ScriptedReply> listing;
    ScriptedReply deletion;
    std::string_view left;
  };
  const Case cases[] = {
      {"deleted", std::nullopt, reply(204), ""},
      {"the delete failed", std::nullopt, reply(500, "grant store down"),
       "grant g-gone of u-gone stays live: deleting it failed (api error 500: grant store down); running the "
       "same command again deletes it"},
      {"the listing before it failed", reply(503, "busy"), reply(204),
       "any grant of u-gone on this project stays live: listing the grants to delete them failed (api error "
       "503: busy); running the same command again deletes them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A machine of its own each time: the project's key ledger starts where the service's does.
    const TempDir machine;
    session.state_dir = keyed.state_dir = machine.path();
    listing_after_advance = c.listing;
    earlier_advances = service.count_of("POST", "/api/sharing/resources/p1/advance-epoch");
    service.on("DELETE", "/api/sharing/grants/g-gone", c.deletion);
    const auto rows = removal_rows();
    ASSERT_EQ(rows.size(), 1u) << rows;
    EXPECT_EQ(rows[0].at("rotated"), true) << rows;
    EXPECT_EQ(rows[0].value("left", ""), c.left);
    EXPECT_EQ(unfinished_removal(rows, "u-gone").has_value(), !c.left.empty());
    // Only what a run from here can finish keeps the note for it.
    EXPECT_EQ(noted(), !c.left.empty());
  }
}

// Someone the member list does not list (a former member, or a mistyped id)
// is never reported removed, whatever the DELETE answers: this account's
// grants to them go and its projects are re-keyed all the same, "finished"
// says whether anything is left, and the line says what was done.
TEST_F(RemoveOrgMemberWithKey, SomeoneTheMemberListDoesNotListIsNeverReportedRemoved) {
  service.on_json("GET", "/api/sharing/keys/mine",
                  {{"userId", "u-me"},
                   {"id", "pk-me"},
                   {"x25519PublicKey", me.x25519_public_key},
                   {"ed25519PublicKey", me.ed25519_public_key},
                   {"createdAt", "2026-01-05T00:00:00Z"}});
  service.on_json(
      "GET", "/api/orgs/o1/members",
      {{"members",
        {{{"memberUserId", "u-me"}, {"displayName", "me"}, {"role", "Admin"}, {"status", "Active"}}}}});
  service.on("DELETE", "/api/orgs/o1/members/u-gone", reply(404, "no member u-gone"));
  struct Case {
    const char* name;
    ScriptedReply deletion;
    bool finished;
    std::string grants;
  };
  const Case cases[] = {
      {"its grant deleted", reply(204), true, "deleted this account's grant g-gone to them"},
      {"its grant's delete failed", reply(500, "down"), false,
       "could not delete grant g-gone (\"grantDeleteErrors\" says why)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir machine;
    session.state_dir = keyed.state_dir = machine.path();
    service.on("DELETE", "/api/sharing/grants/g-gone", c.deletion);
    const auto outcome = remove_org_member(keyed, me.dek, "o1", "u-gone", true, true);
    ASSERT_TRUE(outcome && *outcome) << (outcome ? "declined" : outcome.error().display());
    const auto& report = (*outcome)->value();
    EXPECT_EQ(report.at("removed"), false);
    EXPECT_EQ(report.at("isMember"), false);
    EXPECT_EQ(report.at("finished"), c.finished);
    EXPECT_FALSE(report.contains("alreadyRemoved"));
    EXPECT_EQ(report.at("rotation").at("rotatedCount"), 1);
    EXPECT_EQ(
        no_member_done_line(report),
        "korvella: u-gone is no member of organization o1 (a former member, or a mistyped id): nobody was "
        "removed; " +
            c.grants +
            "; re-keyed project p1 to the grants still live, since a former member may have copied "
            "their keys");
  }
}

// Grants that could not be read say nothing about the key: the removal stops
// before the DELETE. Grants that were read and do not open mean the key is
// not held, and the member is removed.
TEST_F(RemoveOrgMemberWithKey, UnreadableKeyGrantsStopBeforeTheRemovalUnlikeOnesThatDoNotOpen) {
  struct Case {
    const char* name;
    ScriptedReply grants;
    bool removed;
  };
  const nlohmann::json foreign = {
      {"grants",
       {{{"kind", "AdminSeal"},
         {"granteeUserId", "me"},
         {"sealedBlob", sealed_to(key_of(0x77), make_account(0x44).x25519_public_key)},
         {"keyEpoch", 0}}}}};
  const Case cases[] = {
      {"answered 500", reply(500, "down"), false},
      {"does not decode", reply(200, R"({"grants": [)"), false},
      {"sealed to someone else", reply(200, foreign.dump()), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.on("GET", "/api/orgs/o1/key-grants", c.grants);
    const std::size_t deletes = service.count_of("DELETE", "/api/orgs/o1/members/u-gone");
    const auto outcome = remove_org_member(keyed, me.dek, "o1", "u-gone", true, true);
    EXPECT_EQ(service.count_of("DELETE", "/api/orgs/o1/members/u-gone") - deletes, c.removed ? 1u : 0u);
    if (c.removed) {
      ASSERT_TRUE(outcome && *outcome);
      EXPECT_EQ((*outcome)->value().at("rotation").at("reason"), k_key_not_held_reason);
      continue;
    }
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(
        outcome.error().display().starts_with("refused: the removal of u-gone from organization o1 stopped "
                                              "at a failed read before writing anything ("))
        << outcome.error().display();
    EXPECT_FALSE(noted());
  }
}

}  // namespace
}  // namespace korvella::core::organizations
