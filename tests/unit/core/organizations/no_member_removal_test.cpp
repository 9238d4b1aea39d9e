#include "core/organizations/no_member_removal.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::organizations {
namespace {

using namespace testing;
using json = nlohmann::json;

json listed_member(std::string id, std::string role) {
  return {
      {"memberUserId", std::move(id)}, {"displayName", "x"}, {"role", std::move(role)}, {"status", "Active"}};
}

std::vector<records::OrganizationMember> no_member_test_members(std::initializer_list<json> listed) {
  std::vector<records::OrganizationMember> members;
  for (const auto& m : listed) {
    members.push_back(
        {m["memberUserId"], m["displayName"], m["role"], m["status"], std::nullopt, std::nullopt});
  }
  return members;
}

json outgoing_grant(std::string id, std::string project, std::string user) {
  return {{"id", std::move(id)},        {"resourceId", std::move(project)},
          {"resourceKind", "project"},  {"status", "pending"},
          {"direction", "outgoing"},    {"memberType", "user"},
          {"memberEmail", user + "@x"}, {"memberUserId", user}};
}

// This account ("u-me") owns p-mine, where it gave Eve a pending grant; p-theirs
// is another owner's, whose key copies it is not served.
struct NoMemberRemoval : ::testing::Test {
  FakeService service;
  TestAccount me = make_account(0x11);
  session::Session session = session_for(service, me.dek);
  const std::vector<std::string> projects{"p-mine", "p-theirs"};

  void SetUp() override {
    serve_owner_project_keys(service, me, "p-mine", {{0, 0x20}});
    service.on_json("GET", "/api/sharing/keys/mine",
                    {{"userId", "u-me"},
                     {"id", "pk-me"},
                     {"x25519PublicKey", me.x25519_public_key},
                     {"ed25519PublicKey", me.ed25519_public_key},
                     {"createdAt", "2026-01-05T00:00:00Z"}});
    service.on_json(
        "GET", "/api/sharing/grants",
        {{"grants",
          {outgoing_grant("g-eve", "p-mine", "u-eve"), outgoing_grant("g-elsewhere", "p-private", "u-eve"),
           outgoing_grant("g-tess", "p-mine", "u-tess")}}});
  }
};

// What finishing the removal does here: this account's grants to Eve on the
// organization's projects, and the projects it owns; nothing when Eve is a
// member, and nothing to finish without a project of its own.
TEST_F(NoMemberRemoval, NamesTheGrantsAndTheProjectsThisAccountOwns) {
  const auto admins = no_member_test_members({listed_member("u-me", "Admin")});
  const auto as_member = plan_no_member_removal(
      session, "o1", "u-eve", projects,
      no_member_test_members({listed_member("u-me", "Admin"), listed_member("u-eve", "Member")}), true);
  ASSERT_TRUE(as_member) << as_member.error().display();
  EXPECT_FALSE(*as_member);

  const auto planned = plan_no_member_removal(session, "o1", "u-eve", projects, admins, true);
  ASSERT_TRUE(planned && *planned) << (planned ? "none" : planned.error().display());
  EXPECT_EQ((*planned)->projects, std::vector<std::string>{"p-mine"});
  ASSERT_EQ((*planned)->grants.size(), 1u);
  EXPECT_EQ((*planned)->grants[0].grant_id, "g-eve");
  EXPECT_EQ(
      no_member_preview(**planned, "o1", "u-eve"),
      json({{"isMember", false},
            {"grantsToDelete", {{{"grantId", "g-eve"}, {"projectId", "p-mine"}}}},
            {"projectsToRekey", {"p-mine"}},
            {"note",
             "u-eve is no member of organization o1: this deletes the grants to them named here and re-keys "
             "each project named here to the grants still live, since they may have copied its key while "
             "they were a member"}}));
  EXPECT_EQ(
      no_member_lines(**planned, "o1", "u-eve"),
      (std::vector<std::string>{"u-eve is no member of organization o1; finishing their removal here:",
                                "  deletes grant g-eve on project p-mine", "  re-keys project p-mine"}));

  // Without a project of its own (a member of the other's alone), the service's 404 answers.
  const auto nothing =
      plan_no_member_removal(session, "o1", "u-eve", std::vector<std::string>{"p-theirs"},
                             no_member_test_members({listed_member("u-me", "Member")}), false);
  ASSERT_TRUE(nothing && *nothing);
  EXPECT_FALSE((*nothing)->finishes());
  EXPECT_TRUE((*nothing)->grants.empty());
}

// Only an admin holding the organization key can re-key: an owner who is
// none is told the promotion to ask for, by its own user id, before anything
// is written; so is a demoted admin who still opens the key.
TEST_F(NoMemberRemoval, AnOwnerWhoIsNoAdminHoldingTheKeyIsToldToBeMadeOneFirst) {
  struct Case {
    const char* name;
    const char* role;
    bool key_held;
  };
  const Case cases[] = {
      {"a member without the key", "Member", false},
      {"a demoted admin who still opens the key", "Member", true},
      {"an admin whose key does not open", "Admin", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused =
        plan_no_member_removal(session, "o1", "u-eve", projects,
                               no_member_test_members({listed_member("u-me", c.role)}), c.key_held);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "refused: u-eve is no member of organization o1; finishing their removal re-keys the "
              "organization's project this account owns (p-mine), which needs the organization key, and only "
              "admins hold it: an admin must first make this account one, with `korvella org member role "
              "--role admin o1 u-me`, and then this command run again finishes the removal");
  }
  EXPECT_EQ(service.count_of("GET", "/api/sharing/grants"), 0u);
}

// The owner copies that would tell which projects are this account's cannot
// be read: an error, not "owns none".
TEST_F(NoMemberRemoval, AFailedReadOfTheOwnerCopiesIsAnError) {
  service.on("GET", "/api/sharing/resource-keys/p-theirs/epochs?kind=Project", reply(500, "down"));
  const auto failed = plan_no_member_removal(session, "o1", "u-eve", projects,
                                             no_member_test_members({listed_member("u-me", "Admin")}), true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "api error 500: down");
}

}  // namespace
}  // namespace korvella::core::organizations
