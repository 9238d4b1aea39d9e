/*
 * Checks the JSON rows and the grant object built from sharing records: members, blocks, links,
 * claimed invites, shared task titles and grants. The row functions take a list and return an
 * array in the same order, and an empty list gives an empty array. Most of them only copy fields
 * or derive a role from flags, whereas the title rows also open sealed text with a key supplied by
 * the caller. The tests compare whole objects where the set of keys matters and single members
 * elsewhere.
 */
#include "core/view/sharing_views.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "core/view/view_fixtures.hpp"

namespace korvella::core::view {
namespace {

using namespace fixtures;
using nlohmann::json;

TEST(SharingRows, EmptyInputsGiveEmptyArrays) {
  EXPECT_EQ(resource_member_rows({}), json::array());
  EXPECT_EQ(id_created_at_rows(std::span<const records::ShareBlock>{}), json::array());
  EXPECT_EQ(share_link_rows({}), json::array());
  EXPECT_EQ(task_title_rows({}, account_key()), json::array());
  EXPECT_EQ(claimed_invite_rows({}), json::array());
}

TEST(SharingRows, PlainRowsKeepOrderAndMembers) {
  const std::vector<records::ResourceMember> members{{"u1", "Ann", "owner", true},
                                                     {"u2", "Bob", "viewer", false}};
  EXPECT_EQ(resource_member_rows(members),
            json({{{"displayName", "Ann"}, {"isOwner", true}, {"role", "owner"}, {"userId", "u1"}},
                  {{"displayName", "Bob"}, {"isOwner", false}, {"role", "viewer"}, {"userId", "u2"}}}));

  // The newer block is listed first and has to stay there, which shows that rows are sorted
  // neither by date nor by id.
  const std::vector<records::ShareBlock> blocks{{"b2", "2024-02-01"}, {"b1", "2024-01-01"}};
  EXPECT_EQ(id_created_at_rows(blocks),
            json({{{"createdAt", "2024-02-01"}, {"id", "b2"}}, {{"createdAt", "2024-01-01"}, {"id", "b1"}}}));

  std::vector<records::ShareLink> links(2);
  // Designated initializers must follow the order in which the members are declared, so reordering
  // ShareLink's fields stops this from compiling.
  links[0] = {.id = "l1",
              .resource_id = "r1",
              .expires_at = std::nullopt,
              .max_views = std::nullopt,
              .view_count = 4,
              .revoked = false,
              .created_at = "c"};
  links[1] = {.id = "l2",
              .resource_id = "r1",
              .expires_at = "e",
              .max_views = 10,
              .view_count = 0,
              .revoked = true,
              .created_at = "d"};
  const auto link_rows = share_link_rows(links);
  // Missing limits are written as null and not left out, so a reader can rely on both keys being
  // there.
  EXPECT_EQ(link_rows[0], json({{"createdAt", "c"},
                                {"expiresAt", nullptr},
                                {"id", "l1"},
                                {"maxViews", nullptr},
                                {"resourceId", "r1"},
                                {"revoked", false},
                                {"viewCount", 4}}));
  EXPECT_EQ(link_rows[1]["maxViews"], 10);
  EXPECT_EQ(link_rows[1]["expiresAt"], "e");
}

TEST(ClaimedInviteRows, RoleFromFlags) {
  struct Case {
    bool can_write;
    bool can_comment;
    const char* role;
  };
  // Write access decides first: a member who can write is an editor even when can_comment is
  // false. Only without it does can_comment separate commenter from viewer.
  const Case cases[] = {
      {true, true, "editor"}, {true, false, "editor"}, {false, true, "commenter"}, {false, false, "viewer"}};
  for (const auto& c : cases) {
    records::ClaimedInvite invite;
    invite.invite_id = "i1";
    invite.resource_id = "r1";
    invite.claimed_by_user_id = "u1";
    invite.can_write = c.can_write;
    invite.can_comment = c.can_comment;
    const auto rows = claimed_invite_rows(std::vector<records::ClaimedInvite>{invite});
    // The flags are passed through unchanged beside the derived role, so an editor row may still
    // say canComment false.
    EXPECT_EQ(rows[0], json({{"canComment", c.can_comment},
                             {"canWrite", c.can_write},
                             {"claimedByUserId", "u1"},
                             {"inviteId", "i1"},
                             {"resourceId", "r1"},
                             {"role", c.role}}));
  }
}

TEST(TaskTitleRows, OnlyTheTaskBinding) {
  const auto& rk = filled_key(0xA1);
  // Row t2 has the right key but is bound to a series, and no second binding is tried, so its
  // title is null. Missing text and a changed scheme end the same way. The row is kept with its id
  // in each case and carries no marker for the reason. Row t1 opens with the bare key although it
  // was sealed at epoch 2.
  std::vector<records::ShareLinkContentRow> rows{
      {"t1", seal_v3(R"({"title":"Shared"})", rk, aad("task", "t1"), 2)},
      {"t2", seal_v3(R"({"title":"Series"})", rk, aad("series", "t2"), 2)},
      {"t3", std::nullopt},
      {"t4", with_scheme(seal(R"({"title":"x"})", rk, aad("task", "t4")), 4)},
  };
  EXPECT_EQ(task_title_rows(rows, rk), json({{{"id", "t1"}, {"title", "Shared"}},
                                             {{"id", "t2"}, {"title", nullptr}},
                                             {{"id", "t3"}, {"title", nullptr}},
                                             {{"id", "t4"}, {"title", nullptr}}}));
}

TEST(ShareGrantView, AgentAndPersonMembers) {
  records::ShareGrant grant;
  grant.id = "g1";
  grant.resource_id = "r1";
  grant.resource_kind = "task";
  grant.status = "accepted";
  grant.member_email = "b@c.d";
  // The role comes from the argument, since the grant record is given none here; commenter turns
  // into canComment true and canWrite false. An agent id replaces the person's fields: the full
  // comparison shows that memberEmail is left out although the record has one.
  const auto to_agent =
      share_grant_view(grant, ShareRole::commenter, 3, GrantMember{.agent_id = "a1"}, std::nullopt);
  EXPECT_EQ(to_agent, json({{"canComment", true},
                            {"canWrite", false},
                            {"id", "g1"},
                            {"keyEpoch", 3},
                            {"memberAgentId", "a1"},
                            {"resourceId", "r1"},
                            {"resourceKind", "task"},
                            {"role", "commenter"},
                            {"shared", true},
                            {"status", "accepted"}}));
  // With no agent id the member is a person. The email comes from the grant, and the unset user id
  // is written as null.
  const auto to_person = share_grant_view(grant, ShareRole::editor, 0, GrantMember{}, 4);
  EXPECT_EQ(to_person["memberEmail"], "b@c.d");
  EXPECT_TRUE(to_person["memberUserId"].is_null());
  EXPECT_FALSE(to_person.contains("memberAgentId"));
  EXPECT_EQ(to_person["taskWraps"], 4);
  EXPECT_EQ(to_person["canWrite"], true);
  const auto viewer = share_grant_view(grant, ShareRole::viewer, 0, GrantMember{}, std::nullopt);
  EXPECT_EQ(viewer["canComment"], false);
  // An absent wrap count drops the key altogether, unlike the null limits in link rows.
  EXPECT_FALSE(viewer.contains("taskWraps"));
}

}  // namespace
}  // namespace korvella::core::view
