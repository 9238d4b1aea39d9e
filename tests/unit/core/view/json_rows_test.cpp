/*
 * Checks the builders that turn lists of records into JSON arrays of rows, and some views of
 * single records. Rows keep the order of the input, and empty input gives an empty array, not
 * null. Rows with sealed titles need a key; when a title will not open, the row stays with a null
 * title and no marker. Comparing whole objects also catches members that should not be there.
 */
#include "core/view/json_rows.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "core/view/view_fixtures.hpp"

namespace korvella::core::view {
namespace {

using namespace fixtures;
using nlohmann::json;

TEST(JsonRows, EmptyInputsGiveEmptyArrays) {
  EXPECT_EQ(resource_member_rows({}), json::array());
  // id_created_at_rows serves more than one record type, ShareBlock here and AgentTokenSummary
  // below, so the empty span has to name its element type; bare braces would not tell which is
  // meant.
  EXPECT_EQ(id_created_at_rows(std::span<const records::ShareBlock>{}), json::array());
  EXPECT_EQ(subtask_rows({}, account_key()), json::array());
  EXPECT_EQ(share_link_rows({}), json::array());
  EXPECT_EQ(task_title_rows({}, account_key()), json::array());
  EXPECT_EQ(claimed_invite_rows({}), json::array());
  EXPECT_EQ(org_claimed_invite_rows({}), json::array());
  EXPECT_EQ(org_invite_rows({}), json::array());
}

TEST(JsonRows, PlainRowsKeepOrderAndMembers) {
  const std::vector<records::ResourceMember> members{{"u1", "Ann", "owner", true},
                                                     {"u2", "Bob", "viewer", false}};
  EXPECT_EQ(resource_member_rows(members),
            json({{{"displayName", "Ann"}, {"isOwner", true}, {"role", "owner"}, {"userId", "u1"}},
                  {{"displayName", "Bob"}, {"isOwner", false}, {"role", "viewer"}, {"userId", "u2"}}}));

  // The dates run backwards, so a builder that sorted its rows by date would fail.
  const std::vector<records::AgentTokenSummary> tokens{{"k2", "2024-02-01"}, {"k1", "2024-01-01"}};
  EXPECT_EQ(id_created_at_rows(tokens),
            json({{{"createdAt", "2024-02-01"}, {"id", "k2"}}, {{"createdAt", "2024-01-01"}, {"id", "k1"}}}));

  std::vector<records::ShareLink> links(2);
  // l1 has no expiry and no view limit; both members must be there as null. l2 has both set, and
  // the values pass through.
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
  EXPECT_EQ(link_rows[0], json({{"createdAt", "c"},
                                {"expiresAt", nullptr},
                                {"id", "l1"},
                                {"maxViews", nullptr},
                                {"resourceId", "r1"},
                                {"revoked", false},
                                {"viewCount", 4}}));
  EXPECT_EQ(link_rows[1]["maxViews"], 10);
  EXPECT_EQ(link_rows[1]["expiresAt"], "e");

  std::vector<records::OrganizationInvite> invites(1);
  invites[0].invite_id = "i1";
  invites[0].role = "Member";
  invites[0].created_at = "c";
  EXPECT_EQ(org_invite_rows(invites), json({{{"claimed", false},
                                             {"createdAt", "c"},
                                             {"expiresAt", nullptr},
                                             {"inviteId", "i1"},
                                             {"role", "Member"}}}));

  std::vector<records::OrganizationClaimedInvite> claimed(1);
  claimed[0].invite_id = "i2";
  claimed[0].org_id = "o1";
  claimed[0].role = "Admin";
  // This id is set but has no member in the row, unlike claimed_invite_rows, whose rows carry
  // claimedByUserId.
  claimed[0].claimed_by_user_id = "u9";
  EXPECT_EQ(org_claimed_invite_rows(claimed),
            json({{{"inviteId", "i2"}, {"orgId", "o1"}, {"role", "Admin"}}}));
}

TEST(ClaimedInviteRows, RoleFromFlags) {
  struct Case {
    bool can_write;
    bool can_comment;
    const char* role;
  };
  // Write access decides first: {true, false} is an editor even without the comment flag. Comment
  // access matters only when writing is off, and neither gives viewer. The two flags still appear
  // in the row as they were.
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
    EXPECT_EQ(rows[0], json({{"canComment", c.can_comment},
                             {"canWrite", c.can_write},
                             {"claimedByUserId", "u1"},
                             {"inviteId", "i1"},
                             {"resourceId", "r1"},
                             {"role", c.role}}));
  }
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
  // The row tells only whether a key is present; the key itself is not a member.
  member.x25519_public_key = "";
  EXPECT_EQ(org_member_view(member)["hasPublishedKey"], true);
}

TEST(SubtaskRows, TitlesUnderTaskThenSeriesBinding) {
  std::vector<records::TaskSummary> rows(4);
  rows[0].id = "s1";
  rows[0].sort_order = 1;
  rows[0].encrypted_content = seal(R"({"title":"One"})", account_key(), aad("task", "s1"));
  rows[1].id = "s2";
  rows[1].sort_order = 2;
  rows[1].is_completed = true;
  // This row has a series id and its text is sealed for series/rs, not task/s2; it opens because
  // the series binding is tried as well.
  rows[1].recurrence_series_id = "rs";
  rows[1].encrypted_content = seal(R"({"title":"Series"})", account_key(), aad("series", "rs"));
  rows[2].id = "s3";
  // s3 has the wrong key and s4 a newer scheme. Both end as a null title with nothing to tell them
  // apart, so a caller who needs the reason cannot get it from these rows.
  rows[2].encrypted_content = seal(R"({"title":"x"})", other_key(), aad("task", "s3"));
  rows[3].id = "s4";
  rows[3].encrypted_content = with_scheme(seal(R"({"title":"y"})", account_key(), aad("task", "s4")), 4);
  EXPECT_EQ(subtask_rows(rows, account_key()),
            json({{{"id", "s1"}, {"isCompleted", false}, {"sortOrder", 1}, {"title", "One"}},
                  {{"id", "s2"}, {"isCompleted", true}, {"sortOrder", 2}, {"title", "Series"}},
                  {{"id", "s3"}, {"isCompleted", false}, {"sortOrder", 0}, {"title", nullptr}},
                  {{"id", "s4"}, {"isCompleted", false}, {"sortOrder", 0}, {"title", nullptr}}}));
}

TEST(TaskTitleRows, OnlyTheTaskBinding) {
  const auto& rk = filled_key(0xA1);
  // Share-link rows are tried under the task binding alone. t2 has the right key but is bound as
  // series/t2, so its title is null; t3 has no content and t4 has scheme 4, with the same result.
  // Each id still gets a row.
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

// Only the sealed text varies; the id stays c1 because the tests bind to comment/c1. The unnamed
// namespace gives the helper internal linkage, so another file may define its own.
records::Comment comment(std::string sealed) {
  return {.id = "c1",
          .author_user_id = "u1",
          .author_display_name = "Ann",
          .author_agent_id = std::nullopt,
          .encrypted_content = std::move(sealed),
          .created_at = "2024-01-01"};
}

TEST(OpenCommentContent, KeyRingsInOrderThenAccountKey) {
  const auto binding = aad("comment", "c1");
  const auto old_epoch = comment(seal_v3(R"({"body":"hi"})", filled_key(0xB0), binding, 0));
  // The empty first ring must not end the search. The second holds two keys, and the text needs
  // the one under 0, so content sealed before a key change stays readable.
  const std::vector<crypto::ResourceKeyring> rings{{}, keyring({{0, 0xB0}, {1, 0xB1}})};
  EXPECT_EQ(open_comment_content(account_key(), old_epoch, rings, false)->view(), "hi");

  const auto own = comment(seal(R"({"body":"mine"})", account_key(), binding));
  // The same comment is opened twice, and only the flag differs: the account key is not used
  // unless the caller asks.
  EXPECT_FALSE(open_comment_content(account_key(), own, rings, false));
  EXPECT_EQ(open_comment_content(account_key(), own, rings, true)->view(), "mine");
  const auto newer = comment(with_scheme(seal(R"({"body":"n"})", account_key(), binding), 4));
  // Allowing the account key does not help with scheme 4: the result is empty, though key and
  // binding fit.
  EXPECT_FALSE(open_comment_content(account_key(), newer, rings, true));
}

TEST(CommentView, BodyOrNull) {
  // The word sealed is no real ciphertext; the view takes the body from its second argument.
  auto c = comment("sealed");
  c.author_agent_id = "a1";
  EXPECT_EQ(comment_view(c, std::string_view("hello")), json({{"authorAgentId", "a1"},
                                                              {"authorDisplayName", "Ann"},
                                                              {"authorUserId", "u1"},
                                                              {"body", "hello"},
                                                              {"createdAt", "2024-01-01"},
                                                              {"id", "c1"}}));
  const auto without = comment_view(comment("sealed"), std::nullopt);
  EXPECT_TRUE(without["body"].is_null());
  EXPECT_TRUE(without["authorAgentId"].is_null());
  EXPECT_EQ(without.size(), 6u);
}

TEST(AttachmentView, Members) {
  EXPECT_EQ(attachment_view({.id = "a1",
                             .task_id = "t1",
                             .file_name = "notes.md",
                             .content_type = "text/markdown",
                             .size_bytes = 5'000'000'000LL,
                             .created_at = std::nullopt}),
            json({{"contentType", "text/markdown"},
                  {"createdAt", nullptr},
                  {"fileName", "notes.md"},
                  {"id", "a1"},
                  {"sizeBytes", 5'000'000'000LL},
                  {"taskId", "t1"}}));
}

TEST(ShareGrantView, AgentAndPersonMembers) {
  records::ShareGrant grant;
  grant.id = "g1";
  grant.resource_id = "r1";
  grant.resource_kind = "task";
  grant.status = "accepted";
  grant.member_email = "b@c.d";
  // For an agent, memberAgentId takes the place of the e-mail and user members, even though the
  // grant has an e-mail. The commenter role sets canComment and leaves canWrite false.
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
  const auto to_person = share_grant_view(grant, ShareRole::editor, 0, GrantMember{}, 4);
  // An empty GrantMember means a person: the e-mail comes from the grant, the unset user id stays
  // as null, and the agent member is left out. taskWraps appears only when a count is passed.
  EXPECT_EQ(to_person["memberEmail"], "b@c.d");
  EXPECT_TRUE(to_person["memberUserId"].is_null());
  EXPECT_FALSE(to_person.contains("memberAgentId"));
  EXPECT_EQ(to_person["taskWraps"], 4);
  EXPECT_EQ(to_person["canWrite"], true);
  const auto viewer = share_grant_view(grant, ShareRole::viewer, 0, GrantMember{}, std::nullopt);
  EXPECT_EQ(viewer["canComment"], false);
  EXPECT_FALSE(viewer.contains("taskWraps"));
}

TEST(SeedMapWithKeys, EveryTextGetsAnEmptyList) {
  std::map<std::string, std::vector<int>> map{{"a", {1, 2}}, {"z", {3}}};
  const std::vector<std::string> texts{"a", "b", "b"};
  // Seeding also clears: a held {1, 2} and becomes empty, so it has to run before the lists are
  // filled. The repeated b gives one entry, and z, not among the texts, keeps its {3}.
  seed_map_with_keys<int>(texts, map);
  // The extra parentheses keep the macro from splitting the type at its commas.
  EXPECT_EQ(map, (std::map<std::string, std::vector<int>>{{"a", {}}, {"b", {}}, {"z", {3}}}));
}

}  // namespace
}  // namespace korvella::core::view
