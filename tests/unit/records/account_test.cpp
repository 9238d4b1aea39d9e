/*
 * Pins down how account, agent and token records are read from JSON, by the values that arrive and
 * by the exact error texts. Records can come as objects keyed by name or as arrays in field order,
 * and both forms are tested because they treat absent values differently. Good documents go
 * through read_ok and are checked field by field; tables of Case pair a document with its expected
 * outcome, "ok" or a message.
 */
#include "records/account.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "records/agents.hpp"
#include "records/read_outcome.hpp"

namespace korvella::records {
namespace {

using testing::Case;
using testing::expect_outcomes;
using testing::outcome;
using testing::read_ok;

TEST(AccountRecords, ReadsAPlan) {
  // The plan mixes both forms: habits is an array read as used, limit, remaining and unlimited, so
  // -2 is the remaining count and negative values are kept. The key renewsAt belongs to no field
  // and is skipped. The attachment limit is the largest i64, 2^63 - 1.
  AccountPlan plan = read_ok<AccountPlan>(R"({
    "tier": "Pro",
    "activeTasks": {"used": 120, "limit": 5000, "remaining": 4880, "unlimited": false},
    "projects": {"used": 7, "limit": null, "remaining": null, "unlimited": true},
    "habits": [3, 10, -2, false],
    "attachments": {"usedBytes": 1048576, "limitBytes": 9223372036854775807, "remainingBytes": 10,
                    "unlimited": false},
    "renewsAt": "2027-01-01"
  })");
  EXPECT_EQ(plan.tier, "Pro");
  EXPECT_EQ(plan.active_tasks.used, 120);
  EXPECT_EQ(plan.active_tasks.limit, 5000);
  EXPECT_EQ(plan.active_tasks.remaining, 4880);
  EXPECT_FALSE(plan.active_tasks.unlimited);
  EXPECT_EQ(plan.projects.limit, std::nullopt);
  EXPECT_EQ(plan.projects.remaining, std::nullopt);
  EXPECT_TRUE(plan.projects.unlimited);
  EXPECT_EQ(plan.habits.remaining, -2);
  EXPECT_EQ(plan.attachments.used_bytes, 1048576);
  EXPECT_EQ(plan.attachments.limit_bytes, 9223372036854775807);
  EXPECT_EQ(plan.attachments.remaining_bytes, 10);
  EXPECT_FALSE(plan.attachments.unlimited);
}

TEST(AccountRecords, QuotaBoundaries) {
  // The length in an array error is the position of the first required value that is absent, not
  // the number of values given. For [1], limit and remaining may be left out, so reading gets as
  // far as unlimited at position 3 and reports length 3, the same as for [1,2,3]; for [] it
  // already stops at used, position 0.
  const Case quotas[] = {
      {R"({"used":0,"unlimited":true})", "ok"},
      {R"({"unlimited":true})", "missing field `used`"},
      {R"({"used":null,"unlimited":true})", "invalid type: null, expected i64"},
      {R"({"used":1,"unlimited":null})", "invalid type: null, expected a boolean"},
      {R"({"used":1.5,"unlimited":true})", "invalid type: floating point `1.5`, expected i64"},
      {R"([1,2,3])", "invalid length 3, expected struct PlanQuota with 4 elements"},
      {R"([1])", "invalid length 3, expected struct PlanQuota with 4 elements"},
      {R"([])", "invalid length 0, expected struct PlanQuota with 4 elements"},
  };
  expect_outcomes<PlanQuota>(quotas);
  // The first two cases sit on either side of the i64 limit: 2^63 - 1 is read, 2^63 is refused
  // rather than wrapped. A number inside a string is not converted.
  const Case storage[] = {
      {R"({"usedBytes":9223372036854775807,"unlimited":false})", "ok"},
      {R"({"usedBytes":9223372036854775808,"unlimited":false})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"usedBytes":"12","unlimited":false})", "invalid type: string \"12\", expected i64"},
  };
  expect_outcomes<PlanStorageQuota>(storage);
  // Errors of nested records come out unchanged, without the path to them: the attachments case
  // has used where usedBytes is needed. When several fields are absent, the first in field order
  // is named, so projects is reported although habits and attachments are missing too.
  const Case plans[] = {
      {R"({"tier":"","activeTasks":[0,null,null,true],"projects":[0,null,null,true],"habits":[0,null,null,true],)"
       R"("attachments":{"used":0,"unlimited":true}})",
       "missing field `usedBytes`"},
      {R"({"tier":"Free","activeTasks":[0,null,null,true]})", "missing field `projects`"},
      {R"(["Free"])", "invalid length 1, expected struct AccountPlan with 5 elements"},
      {R"({"tier":1})", "invalid type: integer `1`, expected a string"},
  };
  expect_outcomes<AccountPlan>(plans);
}

TEST(AccountRecords, Profile) {
  AccountProfile profile = read_ok<AccountProfile>(
      R"({"email":"ada@example.org","displayName":"Ada","effectiveDisplayName":"Ada",)"
      R"("inboundSharePolicy":"KnownContactsOnly"})");
  EXPECT_EQ(profile.email, "ada@example.org");
  EXPECT_EQ(profile.display_name, "Ada");
  EXPECT_EQ(profile.effective_display_name, "Ada");
  EXPECT_EQ(profile.inbound_share_policy, "KnownContactsOnly");
  // A null email and an absent displayName both end as nullopt; the reader does not tell them
  // apart.
  AccountProfile unnamed =
      read_ok<AccountProfile>(R"({"email":null,"effectiveDisplayName":"ada","inboundSharePolicy":"Everyone"})");
  EXPECT_EQ(unnamed.email, std::nullopt);
  EXPECT_EQ(unnamed.display_name, std::nullopt);
  EXPECT_EQ(unnamed.inbound_share_policy, "Everyone");
  // A repeated key is an error even if its first value was null. The policy is kept as plain text,
  // so "Anyone" passes as well as the names above. The empty array reports length 2 because email
  // and displayName may be absent.
  const Case cases[] = {
      {R"({"effectiveDisplayName":"a"})", "missing field `inboundSharePolicy`"},
      {R"({"displayName":null,"displayName":"x","effectiveDisplayName":"a","inboundSharePolicy":"Anyone"})",
       "duplicate field `displayName`"},
      {R"([null,null,"a"])", "invalid length 3, expected struct AccountProfile with 4 elements"},
      {R"([])", "invalid length 2, expected struct AccountProfile with 4 elements"},
      {R"([null,null,"a","Anyone"])", "ok"},
  };
  expect_outcomes<AccountProfile>(cases);
}

TEST(AccountRecords, Agents) {
  // The second agent is an array of five values, which leaves out only the trailing revokedAt. An
  // empty createdAt is accepted, since timestamps are not parsed here, and the unknown key scopes
  // is skipped.
  std::vector<Agent> agents = read_ok<std::vector<Agent>>(R"([
    {"id":"a1","encryptedContent":"AwFhZ2VudA==","x25519PublicKey":"eA==","ed25519PublicKey":"ZQ==",
     "createdAt":"2026-03-01T00:00:00Z","revokedAt":"2026-04-01T00:00:00Z","scopes":["read"]},
    ["a2",null,"eDI=",null,""]
  ])");
  ASSERT_EQ(agents.size(), 2U);
  const Agent& a = agents[0];
  EXPECT_EQ(a.id, "a1");
  EXPECT_EQ(a.encrypted_content, "AwFhZ2VudA==");
  EXPECT_EQ(a.x25519_public_key, "eA==");
  EXPECT_EQ(a.ed25519_public_key, "ZQ==");
  EXPECT_EQ(a.created_at, "2026-03-01T00:00:00Z");
  EXPECT_EQ(a.revoked_at, "2026-04-01T00:00:00Z");
  EXPECT_EQ(agents[1].revoked_at, std::nullopt);
  EXPECT_EQ(agents[1].created_at, "");
  // Extra values are treated differently in the two forms: an unknown key in an object is ignored,
  // but a seventh array value gives "trailing characters". With three values given,
  // ed25519PublicKey at position 3 may be absent, so the error names position 4, createdAt.
  const Case cases[] = {
      {R"({"id":"a","x25519PublicKey":"k","createdAt":"c","encryptedContent":null,"ed25519PublicKey":null,)"
       R"("revokedAt":null})",
       "ok"},
      {R"(["a"])", "invalid length 2, expected struct Agent with 6 elements"},
      {R"(["a",null])", "invalid length 2, expected struct Agent with 6 elements"},
      {R"(["a",null,"k"])", "invalid length 4, expected struct Agent with 6 elements"},
      {R"([])", "invalid length 0, expected struct Agent with 6 elements"},
      {R"(["a",null,"k",null,"c",null,1])", "trailing characters"},
      {R"({"id":"a","x25519PublicKey":1,"createdAt":"c"})", "invalid type: integer `1`, expected a string"},
  };
  expect_outcomes<Agent>(cases);

  AgentTokenIssued issued =
      read_ok<AgentTokenIssued>(R"({"id":"tk1","token":"kv_agent_5f2d","createdAt":"2026-03-02T00:00:00Z"})");
  EXPECT_EQ(issued.id, "tk1");
  EXPECT_EQ(issued.token.view(), "kv_agent_5f2d");
  EXPECT_EQ(issued.created_at, "2026-03-02T00:00:00Z");
  // The token is required and may not be null, so an issued token without its text is an error and
  // not an empty value.
  EXPECT_EQ(outcome<AgentTokenIssued>(R"({"id":"tk1","createdAt":"c"})"), "missing field `token`");
  EXPECT_EQ(outcome<AgentTokenIssued>(R"({"id":"tk1","token":null,"createdAt":"c"})"),
            "invalid type: null, expected a string");

  std::vector<AgentTokenSummary> tokens =
      read_ok<std::vector<AgentTokenSummary>>(R"([{"id":"tk1","createdAt":"c1"},["tk2","c2"]])");
  ASSERT_EQ(tokens.size(), 2U);
  EXPECT_EQ(tokens[1].id, "tk2");
  EXPECT_EQ(tokens[1].created_at, "c2");
  EXPECT_EQ(outcome<AgentTokenSummary>(R"(["tk"])"), "invalid length 1, expected struct AgentTokenSummary with 2 elements");
}

}  // namespace
}  // namespace korvella::records
