/*
 * Tests opening a sealed comment and turning comments and attachments into JSON. The two steps are
 * separate: open_comment_content tries the given key rings and, if its last argument allows, the
 * account key; comment_view then takes the opened body, or nothing, as an argument.
 */
#include "core/view/comment_attachment_views.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "core/view/view_fixtures.hpp"

namespace korvella::core::view {
namespace {

using namespace fixtures;
using nlohmann::json;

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
  // The first ring is empty and the second holds 0xB0 under 0 and 0xB1 under 1. The comment was
  // sealed with 0xB0, so it opens only if the search goes past the empty ring and picks the older
  // key.
  const std::vector<crypto::ResourceKeyring> rings{{}, keyring({{0, 0xB0}, {1, 0xB1}})};
  EXPECT_EQ(open_comment_content(account_key(), old_epoch, rings, false)->view(), "hi");

  const auto own = comment(seal(R"({"body":"mine"})", account_key(), binding));
  // No ring holds the account key, so with false the result is empty; only true allows the
  // fallback.
  EXPECT_FALSE(open_comment_content(account_key(), own, rings, false));
  EXPECT_EQ(open_comment_content(account_key(), own, rings, true)->view(), "mine");
  // The key and binding are right here, but scheme 4 alone makes the open give nothing.
  const auto newer = comment(with_scheme(seal(R"({"body":"n"})", account_key(), binding), 4));
  EXPECT_FALSE(open_comment_content(account_key(), newer, rings, true));
}

TEST(CommentView, BodyOrNull) {
  auto c = comment("sealed");
  c.author_agent_id = "a1";
  EXPECT_EQ(comment_view(c, std::string_view("hello")), json({{"authorAgentId", "a1"},
                                                              {"authorDisplayName", "Ann"},
                                                              {"authorUserId", "u1"},
                                                              {"body", "hello"},
                                                              {"createdAt", "2024-01-01"},
                                                              {"id", "c1"}}));
  // Without a body the member stays as null, so the object still has six members.
  const auto without = comment_view(comment("sealed"), std::nullopt);
  EXPECT_TRUE(without["body"].is_null());
  EXPECT_TRUE(without["authorAgentId"].is_null());
  EXPECT_EQ(without.size(), 6u);
}

TEST(AttachmentView, Members) {
  // 5,000,000,000 does not fit in 32 bits, so a narrowed size would fail here.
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

}  // namespace
}  // namespace korvella::core::view
