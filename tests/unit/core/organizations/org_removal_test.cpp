#include "core/organizations/org_removal.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::organizations {
namespace {

using namespace testing;

struct RemoveOrgMember : ::testing::Test {
  FakeService service;
  TestAccount me = make_account(0x11);
  session::Session session = session_for(service, me.dek);

  void list_members(std::initializer_list<const char*> ids) {
    nlohmann::json members = nlohmann::json::array();
    for (const char* id : ids)
      members.push_back({{"memberUserId", id}, {"displayName", id}, {"role", "Member"}, {"status", "Active"}});
    service.on_json("GET", "/api/orgs/o1/members", {{"members", members}});
  }
};

// A run stopped after the service removed the member meets 404 when run
// again; only a member the service no longer lists counts as removed.
TEST_F(RemoveOrgMember, A404CountsAsAlreadyRemovedOnlyWhenTheMemberIsNoLongerListed) {
  struct Case {
    const char* name;
    ScriptedReply removal;
    std::initializer_list<const char*> listed;
    std::optional<bool> already_removed;  // none: the command fails with the removal's error
    std::string_view error;
  };
  const Case cases[] = {
      {"removed now", reply(204), {"u-me"}, false, ""},
      {"removed by an earlier run", reply(404, "no member u-gone"), {"u-me"}, true, ""},
      {"still listed", reply(404, "no member u-gone"), {"u-me", "u-gone"}, std::nullopt,
       "api error 404: no member u-gone"},
      {"another failure", reply(500, "down"), {"u-me"}, std::nullopt, "api error 500: down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.on("DELETE", "/api/orgs/o1/members/u-gone", c.removal);
    list_members(c.listed);
    const auto outcome = remove_org_member(session, me.dek, "o1", "u-gone", false, true);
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

}  // namespace
}  // namespace korvella::core::organizations
