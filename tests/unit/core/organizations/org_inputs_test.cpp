/*
 * Pins down which role and invitation expiry texts are accepted, what value each becomes, and the
 * exact refusal shown for the rest.
 */
#include "core/organizations/org_inputs.hpp"

#include <gtest/gtest.h>

namespace korvella::core::organizations {
namespace {

TEST(ParseOrgRole, TrimmedAndAsciiCaseInsensitive) {
  EXPECT_EQ(parse_org_role("  Admin\t"), OrgRole::Admin);
  EXPECT_EQ(parse_org_role("MEMBER"), OrgRole::Member);
  EXPECT_EQ(org_role_wire_name(OrgRole::Admin), "Admin");
  EXPECT_EQ(org_role_wire_name(OrgRole::Member), "Member");
  // The refusal quotes the text after trimming and lower-casing, so " Owner " is reported as
  // 'owner'.
  const auto refused = parse_org_role(" Owner ");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "refused: unknown organization role 'owner' (expected 'admin' or 'member')");
}

TEST(CheckInviteExpiry, BlankIsAbsentATimestampIsKeptAsWrittenABareDateIsRefused) {
  using Expiry = std::optional<std::string>;
  // Each pair is the input and the value expected back. Only outer whitespace goes: the half
  // second and the +02:00 offset survive instead of being converted to UTC, and a text of blanks
  // becomes the same as no expiry.
  const std::pair<Expiry, Expiry> cases[] = {
      {std::nullopt, std::nullopt},
      {" \t ", std::nullopt},
      {" 2026-09-01T12:00:00Z ", "2026-09-01T12:00:00Z"},
      {"2026-09-01T14:00:00.5+02:00", "2026-09-01T14:00:00.5+02:00"},
  };
  for (const auto& [given, sent] : cases) {
    const auto checked = check_invite_expiry(given);
    ASSERT_TRUE(checked) << checked.error().display();
    EXPECT_EQ(*checked, sent) << given.value_or("(absent)");
  }
  const auto refused = check_invite_expiry(std::string(" 2026-09-01 "));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "refused: '2026-09-01' is not an RFC 3339 timestamp (e.g. 2026-09-01T12:00:00Z); the server would have "
            "ignored it and issued an invitation that never expires");
}

}  // namespace
}  // namespace korvella::core::organizations
