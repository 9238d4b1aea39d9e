#include "core/organizations/org_rekey_roster.hpp"

#include <gtest/gtest.h>

namespace korvella::core::organizations {
namespace {

std::vector<records::OrganizationMember> org_members_with_ids(std::initializer_list<const char*> ids) {
  std::vector<records::OrganizationMember> members;
  for (const char* id : ids)
    members.push_back({.member_user_id = id,
                       .display_name = id,
                       .role = "Member",
                       .status = "Active",
                       .x25519_public_key = {},
                       .x25519_public_key_id = {}});
  return members;
}

// Vic was a member when the roster was read and is not now: he leaves every
// project's e-mails (whatever their spelling) and the roster. Otto was never a
// member: an outsider shared with on purpose stays, marked. Mark stays a member.
TEST(LeaveOutRemovedMembers, OnlyThoseRemovedSinceTheRosterWasReadLeaveIt) {
  OrgRekeyRoster roster;
  roster.project_ids = {"p1", "p2", "p3"};
  roster.emails.push_back(std::vector<std::string>{"mark@x", " VIC@x", "otto@x"});
  roster.emails.push_back(std::vector<std::string>{"vic@x"});
  roster.emails.push_back(std::unexpected(CliError::api(500, "down")));
  roster.recipients = {{"mark@x", "f-mark", false, false},
                       {"vic@x", "f-vic", true, false},
                       {"otto@x", "f-otto", false, false}};
  roster.recipient_accounts = {"u-mark", "u-vic", "u-otto"};

  const auto left_out = leave_out_removed_members(roster, org_members_with_ids({"u-ada", "u-mark", "u-vic"}),
                                                  org_members_with_ids({"u-ada", "u-mark"}));
  EXPECT_EQ(left_out, std::vector<std::string>{"vic@x"});
  ASSERT_EQ(roster.recipients.size(), 2u);
  EXPECT_EQ(roster.recipients[0].email, "mark@x");
  EXPECT_FALSE(roster.recipients[0].outside_org);
  EXPECT_EQ(roster.recipients[1].email, "otto@x");
  EXPECT_TRUE(roster.recipients[1].outside_org);
  EXPECT_EQ(roster.recipient_accounts, (std::vector<std::string>{"u-mark", "u-otto"}));
  EXPECT_EQ(*roster.emails[0], (std::vector<std::string>{"mark@x", "otto@x"}));
  EXPECT_TRUE(roster.emails[1]->empty());
  EXPECT_FALSE(roster.emails[2]);  // a listing that failed stays that project's error

  // Nobody removed in between: the roster is as it was.
  const auto none =
      leave_out_removed_members(roster, org_members_with_ids({"u-mark"}), org_members_with_ids({"u-mark"}));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(roster.recipients.size(), 2u);
}

}  // namespace
}  // namespace korvella::core::organizations
