/*
 * Checks the rows produced when listing grants and members, with one fake service per test and no
 * shared fixture. For grants, the listing is followed by a key lookup that decides `decryptable`;
 * for members, the resource kind has to appear in the query.
 */
#include "core/sharing/share_listings.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::sharing {
namespace {

using namespace testing;

// An accepted outgoing grant that may write, which the listing turns into the role `editor`. It
// carries no member email, so the row must show null there.
nlohmann::json grant(std::string id, std::string resource, std::string kind) {
  return {{"id", id},          {"resourceId", resource},  {"resourceKind", kind}, {"status", "accepted"},
          {"direction", "outgoing"}, {"memberType", "user"}, {"canWrite", true},   {"keyEpoch", 1}};
}

TEST(GrantListing, EachKeyedGrantSaysWhetherThisDeviceOpensItsKey) {
  FakeService service;
  const TestAccount me = make_account(0x11);
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  // One grant for each value of `decryptable`: t1 has an owner copy this device opens, so true; p1
  // has no key reply, so false; the calendar has no key at all, so null.
  service.on_json("GET", "/api/sharing/grants",
                  {{"grants", {grant("g1", "t1", "Task"), grant("g2", "p1", "project"), grant("g3", "c1", "calendar")}}});
  service.on_json("GET", "/api/sharing/resource-keys/t1?kind=Task",
                  {{"keyEpoch", 1}, {"wrappedRkDek", owner_copy(key_of(0xA1), me.dek)}});
  auto rows = list_grant_rows(session);
  ASSERT_TRUE(rows) << rows.error().display();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].at("decryptable"), true);
  EXPECT_EQ((*rows)[1].at("decryptable"), false);
  EXPECT_EQ((*rows)[2].at("decryptable"), nullptr);
  EXPECT_EQ((*rows)[0].at("role"), "editor");
  EXPECT_EQ((*rows)[2].at("memberEmail"), nullptr);
  // A calendar grant has no key to look for.
  for (const std::string& call : service.calls()) EXPECT_EQ(call.find("c1"), std::string::npos) << call;
}

TEST(MemberListing, AnUnsharedResourceIsAnEmptyRosterAndTheKindIsNamed) {
  FakeService service;
  const TestAccount me = make_account(0x11);
  session::Session session = session_for(service, me.dek);
  // No reply is registered for these members, and the outcome is an empty list. The 500 below must
  // stay an error, or an outage would look like an unshared resource.
  auto rows = list_member_rows(session, records::ResourceKind::Project, "p1");
  ASSERT_TRUE(rows) << rows.error().display();
  EXPECT_TRUE(rows->empty());
  EXPECT_EQ(service.calls(), std::vector<std::string>{"GET /api/sharing/resources/p1/members?kind=Project"});
  service.on("GET", "/api/sharing/resources/t1/members?kind=Task", reply(500, "down"));
  EXPECT_FALSE(list_member_rows(session, records::ResourceKind::Task, "t1"));
}

}  // namespace
}  // namespace korvella::core::sharing
