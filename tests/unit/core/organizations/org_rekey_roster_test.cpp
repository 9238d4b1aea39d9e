#include "core/organizations/org_rekey_roster.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crypto/base64.hpp"
#include "crypto/key_fingerprint.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/temp_dir.hpp"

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

// Tess is removed. Her own grant is no recipient; nor is one the service
// lists with her address under another user id, nor one whose address looks
// up to the key pinned for her: both are withheld, on every project, and
// nothing of theirs is looked up twice or pinned. Vic stays a recipient.
TEST(PlanOrgRekeys, AGrantNamingTheLeftOutMemberByAddressOrKeyIsWithheld) {
  using namespace korvella::testing;
  FakeService service;
  const TestAccount me = make_account(0x11);
  const TestAccount vic = make_account(0x33);
  const TestAccount tess = make_account(0x44);
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  const TempDir config;
  session.state_dir = config.path();
  const auto grant = [](std::string id, std::string project, std::string email, std::string user) {
    return nlohmann::json{{"id", id},
                          {"resourceId", project},
                          {"resourceKind", "project"},
                          {"status", "accepted"},
                          {"direction", "outgoing"},
                          {"memberType", "user"},
                          {"memberEmail", email},
                          {"memberUserId", user}};
  };
  service.on_json("GET", "/api/sharing/grants",
                  {{"grants",
                    {grant("g1", "p1", "tess@x", "u-tess"), grant("g2", "p1", "TESS@x", "u-other"),
                     grant("g3", "p1", "alias@x", "u-alias"), grant("g4", "p1", "vic@x", "u-vic"),
                     grant("g5", "p2", "alias@x", "u-alias")}}});
  const auto publish = [&](std::string_view name, const TestAccount& account) {
    service.on_json("GET", fmt::format("/api/sharing/keys/lookup?email={}%40x", name),
                    {{"userId", fmt::format("u-{}", name)},
                     {"id", fmt::format("k-{}", name)},
                     {"x25519PublicKey", account.x25519_public_key},
                     {"ed25519PublicKey", account.ed25519_public_key},
                     {"createdAt", "2026-01-01T00:00:00Z"}});
  };
  publish("vic", vic);
  publish("alias", tess);  // the service answers Tess's key for another address
  const std::string tess_key = crypto::key_fingerprint(*crypto::decode_base64(tess.x25519_public_key));
  const sharing::LeftOutMember left_out{"user", "u-tess", {"tess@x"}, {tess_key}};
  trust::TrustState trust(session);
  const std::string projects[] = {"p1", "p2"};
  const auto roster = plan_org_rekeys(session, trust, projects, std::span(&left_out, 1), {});
  ASSERT_TRUE(roster) << roster.error().display();
  ASSERT_EQ(roster->recipients.size(), 1u);
  EXPECT_EQ(roster->recipients[0].email, "vic@x");
  EXPECT_EQ(*roster->emails[0], std::vector<std::string>{"vic@x"});
  EXPECT_TRUE(roster->emails[1]->empty());
  std::vector<std::pair<std::string, sharing::WithheldGrant::By>> withheld;
  for (const auto& project : roster->withheld)
    for (const auto& g : project) withheld.emplace_back(g.grant_id, g.by);
  using By = sharing::WithheldGrant::By;
  EXPECT_EQ(withheld,
            (std::vector<std::pair<std::string, By>>{{"g2", By::address}, {"g3", By::key}, {"g5", By::key}}));
  EXPECT_EQ(service.count_of("GET", "/api/sharing/keys/lookup?email=alias%40x"), 1u);
}

}  // namespace
}  // namespace korvella::core::organizations
