/*
 * Builds organization records by hand and compares the JSON that the view functions make from
 * them. Whole objects are compared, so a member that is added, dropped or renamed in a view makes
 * these tests fail.
 */
#include "core/view/organization_views.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "core/view/view_fixtures.hpp"

namespace korvella::core::view {
namespace {

using namespace fixtures;
using nlohmann::json;

TEST(OrganizationRows, KeepOrderAndMembers) {
  EXPECT_EQ(org_claimed_invite_rows({}), json::array());
  EXPECT_EQ(org_invite_rows({}), json::array());

  std::vector<records::OrganizationInvite> invites(1);
  invites[0].invite_id = "i1";
  invites[0].role = "Member";
  invites[0].created_at = "c";
  // The outer braces make an array holding one row. The expiry was never set, so it appears as
  // null and is not left out.
  EXPECT_EQ(org_invite_rows(invites), json({{{"claimed", false},
                                             {"createdAt", "c"},
                                             {"expiresAt", nullptr},
                                             {"inviteId", "i1"},
                                             {"role", "Member"}}}));

  std::vector<records::OrganizationClaimedInvite> claimed(1);
  claimed[0].invite_id = "i2";
  claimed[0].org_id = "o1";
  claimed[0].role = "Admin";
  // The claiming user is set here but missing from the expected row, which shows that the view
  // leaves it out.
  claimed[0].claimed_by_user_id = "u9";
  EXPECT_EQ(org_claimed_invite_rows(claimed),
            json({{{"inviteId", "i2"}, {"orgId", "o1"}, {"role", "Admin"}}}));
}

TEST(OrgMemberView, PublishedKeyIsPresence) {
  records::OrganizationMember member;
  member.member_user_id = "u1";
  member.display_name = "Ann";
  member.role = "Admin";
  member.status = "Active";
  EXPECT_EQ(org_member_view(member), json({{"displayName", "Ann"},
                                           {"hasPublishedKey", false},
                                           {"role", "Admin"},
                                           {"status", "Active"},
                                           {"userId", "u1"}}));
  // Presence alone decides the flag: it was false while the optional was unset, and the view shows
  // the flag, not the key.
  member.x25519_public_key = "";
  EXPECT_EQ(org_member_view(member)["hasPublishedKey"], true);
}

}  // namespace
}  // namespace korvella::core::view
