/*
 * Checks the records that describe organizations: the list itself, members, invites, key grants,
 * labels, the plan and the billing answers. Each section reads one or two full documents through
 * read_ok and compares fields, then runs a table of edge cases through expect_outcomes. The point
 * that varies from record to record is what may be left out: some fields are required, some are
 * optional and accept null, and some have a plain default and refuse null. Status, role and kind
 * values are kept as text.
 */
#include "records/organizations.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "records/billing.hpp"
#include "records/read_outcome.hpp"

namespace korvella::records {
namespace {

using testing::Case;
using testing::expect_outcomes;
using testing::outcome;
using testing::read_ok;

TEST(OrganizationRecords, ReadsTheOrganizationList) {
  // The second organization uses the array form and stops after the epoch. A null encryptedName
  // holds its place, since elements are matched by position and the epoch must be the fourth.
  OrganizationList list = read_ok<OrganizationList>(R"({"orgs":[
    {"id":"o1","ownerUserId":"u1","encryptedName":"AwFvcmc=","currentOrgKeyEpoch":2,"avatarColor":"teal",
     "avatarGlyph":"K","createdAt":"2026-02-01T00:00:00Z","memberCount":4},
    ["o2","u2",null,300]
  ]})");
  ASSERT_EQ(list.orgs.size(), 2U);
  const Organization& o = list.orgs[0];
  EXPECT_EQ(o.id, "o1");
  EXPECT_EQ(o.owner_user_id, "u1");
  EXPECT_EQ(o.encrypted_name, "AwFvcmc=");
  EXPECT_EQ(o.current_org_key_epoch, 2);
  EXPECT_EQ(o.avatar_color, "teal");
  EXPECT_EQ(o.avatar_glyph, "K");
  EXPECT_EQ(o.created_at, "2026-02-01T00:00:00Z");
  EXPECT_EQ(list.orgs[1].current_org_key_epoch, 300);  // judged by the operations that seal
  EXPECT_EQ(list.orgs[1].avatar_color, std::nullopt);
  EXPECT_EQ(list.orgs[1].created_at, std::nullopt);

  // ["o"] stops at the required ownerUserId, index 1. ["o","u"] gets past encryptedName at index 2
  // by default and stops at currentOrgKeyEpoch, index 3, so it gives the same message as the row
  // with an explicit null.
  const Case orgs[] = {
      {R"({"id":"o","ownerUserId":"u","currentOrgKeyEpoch":0})", "ok"},
      {R"({"id":"o","ownerUserId":"u"})", "missing field `currentOrgKeyEpoch`"},
      {R"([])", "invalid length 0, expected struct Organization with 7 elements"},
      {R"(["o"])", "invalid length 1, expected struct Organization with 7 elements"},
      {R"(["o","u"])", "invalid length 3, expected struct Organization with 7 elements"},
      {R"(["o","u",null])", "invalid length 3, expected struct Organization with 7 elements"},
  };
  expect_outcomes<Organization>(orgs);
  // The list itself has no default: an empty answer is not an empty list.
  const Case lists[] = {
      {R"({})", "missing field `orgs`"},
      {R"([])", "invalid length 0, expected struct OrganizationList with 1 element"},
      {R"({"orgs":[]})", "ok"},
      {R"({"orgs":null})", "invalid type: null, expected a sequence"},
  };
  expect_outcomes<OrganizationList>(lists);
  // createdAt has index 6, its place in the array form. A key that is no field gives 7, one past
  // the last index.
  EXPECT_EQ(organization_field_from_key("createdAt"), 6U);
  EXPECT_EQ(organization_field_from_key("name"), 7U);
}

TEST(OrganizationRecords, MembersAndInvites) {
  OrganizationMemberList members = read_ok<OrganizationMemberList>(R"({"members":[
    {"memberUserId":"u1","displayName":"Ada","role":"Admin","status":"Active","x25519PublicKey":"eA==",
     "x25519PublicKeyId":"pk1"},
    ["u2"," ","Member","Invited"]
  ]})");
  ASSERT_EQ(members.members.size(), 2U);
  const OrganizationMember& m = members.members[0];
  EXPECT_EQ(m.member_user_id, "u1");
  EXPECT_EQ(m.display_name, "Ada");
  EXPECT_EQ(m.role, "Admin");
  EXPECT_EQ(m.status, "Active");
  EXPECT_EQ(m.x25519_public_key, "eA==");
  EXPECT_EQ(m.x25519_public_key_id, "pk1");
  EXPECT_EQ(members.members[1].x25519_public_key, std::nullopt);
  EXPECT_EQ(members.members[1].x25519_public_key_id, std::nullopt);
  // A member without displayName reads with an empty name. This default covers only an absent key,
  // as the first row below shows that null is refused.
  EXPECT_EQ(read_ok<OrganizationMember>(R"({"memberUserId":"u","role":"Member","status":"s"})").display_name, "");
  // The two public key fields are optional and accept null, unlike displayName. ["u"] reports
  // length 2 because displayName at index 1 defaults and role at index 2 is the first required
  // element missing.
  const Case member_cases[] = {
      {R"({"memberUserId":"u","displayName":null,"role":"Member","status":"s"})",
       "invalid type: null, expected a string"},
      {R"({"memberUserId":"u","role":"Member","status":"s","x25519PublicKey":null,"x25519PublicKeyId":null})", "ok"},
      {R"({"memberUserId":"u","role":"Member"})", "missing field `status`"},
      {R"(["u"])", "invalid length 2, expected struct OrganizationMember with 6 elements"},
  };
  expect_outcomes<OrganizationMember>(member_cases);
  // Unlike the organization list, this one defaults to no members, so {} and [] both read. [[]] is
  // the array form with its single element, an empty list of members. An explicit null is still
  // refused.
  const Case member_lists[] = {
      {R"({})", "ok"}, {R"([])", "ok"}, {R"([[]])", "ok"},
      {R"({"members":null})", "invalid type: null, expected a sequence"},
  };
  expect_outcomes<OrganizationMemberList>(member_lists);

  // The second invite gives only its id and role, so claimed falls back to false and both times to
  // nullopt.
  OrganizationInviteList invites = read_ok<OrganizationInviteList>(
      R"({"invites":[{"inviteId":"i1","role":"Member","claimed":true,"createdAt":"c","expiresAt":"e"},["i2","Admin"]]})");
  ASSERT_EQ(invites.invites.size(), 2U);
  EXPECT_TRUE(invites.invites[0].claimed);
  EXPECT_EQ(invites.invites[0].created_at, "c");
  EXPECT_EQ(invites.invites[0].expires_at, "e");
  EXPECT_FALSE(invites.invites[1].claimed);
  EXPECT_EQ(invites.invites[1].expires_at, std::nullopt);
  const Case invite_cases[] = {
      {R"({"inviteId":"i","role":"Member","claimed":null})", "invalid type: null, expected a boolean"},
      {R"({"inviteId":"i"})", "missing field `role`"},
      {R"(["i"])", "invalid length 1, expected struct OrganizationInvite with 5 elements"},
  };
  expect_outcomes<OrganizationInvite>(invite_cases);

  // Every field of a claimed invite is required, so the array form has to carry all six elements
  // and a null key is a type error.
  OrganizationClaimedInviteList claimed = read_ok<OrganizationClaimedInviteList>(
      R"({"invites":[{"inviteId":"i","orgId":"o","claimedByUserId":"u","claimedByX25519PublicKey":"eA==",)"
      R"("claimedByPublicKeyId":"pk","role":"Member"}]})");
  ASSERT_EQ(claimed.invites.size(), 1U);
  const OrganizationClaimedInvite& c = claimed.invites[0];
  EXPECT_EQ(c.invite_id, "i");
  EXPECT_EQ(c.org_id, "o");
  EXPECT_EQ(c.claimed_by_user_id, "u");
  EXPECT_EQ(c.claimed_by_x25519_public_key, "eA==");
  EXPECT_EQ(c.claimed_by_public_key_id, "pk");
  EXPECT_EQ(c.role, "Member");
  const Case claimed_cases[] = {
      {R"(["i","o","u","k","pk"])", "invalid length 5, expected struct OrganizationClaimedInvite with 6 elements"},
      {R"({"inviteId":"i","orgId":"o","claimedByUserId":"u","claimedByX25519PublicKey":null,)"
       R"("claimedByPublicKeyId":"pk","role":"Member"})",
       "invalid type: null, expected a string"},
      {R"({"inviteId":"i","orgId":"o","claimedByUserId":"u","claimedByX25519PublicKey":"k","role":"Member"})",
       "missing field `claimedByPublicKeyId`"},
  };
  expect_outcomes<OrganizationClaimedInvite>(claimed_cases);

  // The two one-field answers differ in their key, orgId after claiming an invite and inviteId
  // after creating one. Neither has a default, so an empty object or array is an error.
  EXPECT_EQ(read_ok<OrganizationInviteClaimed>(R"({"orgId":"o"})").org_id, "o");
  EXPECT_EQ(outcome<OrganizationInviteClaimed>("{}"), "missing field `orgId`");
  EXPECT_EQ(outcome<OrganizationInviteClaimed>("[]"),
            "invalid length 0, expected struct OrganizationInviteClaimed with 1 element");
  EXPECT_EQ(read_ok<OrganizationInviteCreated>(R"(["i7"])").invite_id, "i7");
  EXPECT_EQ(outcome<OrganizationInviteCreated>("{}"), "missing field `inviteId`");
  EXPECT_EQ(outcome<OrganizationInviteCreated>("[]"),
            "invalid length 0, expected struct OrganizationInviteCreated with 1 element");
}

TEST(OrganizationRecords, KeyGrantsAndLabels) {
  // The middle grant has no grantee, given as null to keep the blob in third place. The last has a
  // kind without a constant in this test and a negative epoch, and it still reads, so code that
  // uses a grant must be ready for both.
  OrganizationKeyGrantList grants = read_ok<OrganizationKeyGrantList>(R"({"grants":[
    {"kind":"AdminSeal","granteeUserId":"u1","sealedBlob":"c2VhbGVk","keyEpoch":3,"createdAt":"c"},
    ["RecoveryWrap",null,"d3JhcA==",3],
    {"kind":"Legacy","sealedBlob":"x","keyEpoch":-1}
  ]})");
  ASSERT_EQ(grants.grants.size(), 3U);
  const OrganizationKeyGrant& g = grants.grants[0];
  EXPECT_EQ(g.kind, k_admin_seal_grant);
  EXPECT_EQ(g.grantee_user_id, "u1");
  EXPECT_EQ(g.sealed_blob, "c2VhbGVk");
  EXPECT_EQ(g.key_epoch, 3);
  EXPECT_EQ(grants.grants[1].kind, k_recovery_wrap_grant);
  EXPECT_EQ(grants.grants[1].grantee_user_id, std::nullopt);
  EXPECT_EQ(grants.grants[2].kind, "Legacy");
  // ["AdminSeal"] passes the optional grantee at index 1 and stops at sealedBlob, hence length 2.
  // The row with kind twice lacks sealedBlob and keyEpoch too, but the duplicate is reported
  // because it is met before the check for missing fields.
  const Case grant_cases[] = {
      {R"(["AdminSeal"])", "invalid length 2, expected struct OrganizationKeyGrant with 4 elements"},
      {R"({"kind":"AdminSeal","kind":"AdminSeal"})", "duplicate field `kind`"},
      {R"({"kind":"AdminSeal","sealedBlob":"x"})", "missing field `keyEpoch`"},
  };
  expect_outcomes<OrganizationKeyGrant>(grant_cases);
  const Case grant_lists[] = {
      {R"({})", "missing field `grants`"},
      {R"([])", "invalid length 0, expected struct OrganizationKeyGrantList with 1 element"},
      {R"({"grants":[]})", "ok"},
  };
  expect_outcomes<OrganizationKeyGrantList>(grant_lists);

  // An orgKeyEpoch of 300 reads without complaint, as the record limits it only to i32.
  std::vector<OrganizationLabel> labels = read_ok<std::vector<OrganizationLabel>>(
      R"([{"id":"l1","orgId":"o","orgKeyEpoch":1,"encryptedContent":"AwE=","taskCount":9,"projectionCount":2},)"
      R"( ["l2","o",300,null,0,0]])");
  ASSERT_EQ(labels.size(), 2U);
  EXPECT_EQ(labels[0].id, "l1");
  EXPECT_EQ(labels[0].org_id, "o");
  EXPECT_EQ(labels[0].org_key_epoch, 1);
  EXPECT_EQ(labels[0].encrypted_content, "AwE=");
  EXPECT_EQ(labels[0].task_count, 9);
  EXPECT_EQ(labels[0].projection_count, 2);
  EXPECT_EQ(labels[1].org_key_epoch, 300);
  // With three elements, encryptedContent at index 3 defaults and taskCount at index 4 is missing,
  // so the length is 4. The two rows with a bad orgKeyEpoch also lack both counts, but a value of
  // the wrong range or type stops the reader before it looks for missing fields. The last row
  // shows that an epoch of -1 is accepted.
  const Case label_cases[] = {
      {R"(["l","o",1])", "invalid length 4, expected struct OrganizationLabel with 6 elements"},
      {R"({"id":"l","orgId":"o","orgKeyEpoch":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":"l","orgId":"o","orgKeyEpoch":1.0})", "invalid type: floating point `1.0`, expected i32"},
      {R"({"id":"l","orgId":"o","orgKeyEpoch":-1,"taskCount":0})", "missing field `projectionCount`"},
  };
  expect_outcomes<OrganizationLabel>(label_cases);
}

TEST(OrganizationRecords, PlanAndBilling) {
  // storageBytesLimit holds the largest i64, 9223372036854775807, which must arrive exactly.
  // currency is not a field of the plan and is skipped.
  OrganizationPlan plan = read_ok<OrganizationPlan>(R"({
    "tier":"Team","seats":10,"seatsUsed":7,"seatsRemaining":3,"storageBytesUsed":1073741824,
    "storageBytesLimit":9223372036854775807,"canManage":true,"billingLiveEnabled":true,"hasSubscription":true,
    "billingStatus":"active","currentPeriodEnd":"2026-07-01T00:00:00Z","pendingSeats":12,
    "pendingSeatsEffectiveAt":"2026-07-01T00:00:00Z","currency":"EUR"})");
  EXPECT_EQ(plan.tier, "Team");
  EXPECT_EQ(plan.seats, 10);
  EXPECT_EQ(plan.seats_used, 7);
  EXPECT_EQ(plan.seats_remaining, 3);
  EXPECT_EQ(plan.storage_bytes_used, 1073741824);
  EXPECT_EQ(plan.storage_bytes_limit, 9223372036854775807);
  EXPECT_TRUE(plan.can_manage);
  EXPECT_TRUE(plan.billing_live_enabled);
  EXPECT_TRUE(plan.has_subscription);
  EXPECT_EQ(plan.billing_status, "active");
  EXPECT_EQ(plan.current_period_end, "2026-07-01T00:00:00Z");
  EXPECT_EQ(plan.pending_seats, 12);
  EXPECT_EQ(plan.pending_seats_effective_at, "2026-07-01T00:00:00Z");

  // Only the first four of the thirteen elements are required. The storage counts then read as 0
  // and the flags as false, so a 0 here does not tell whether the service sent it or left it out.
  OrganizationPlan bare = read_ok<OrganizationPlan>(R"(["Free",1,1,0])");
  EXPECT_EQ(bare.storage_bytes_used, 0);
  EXPECT_EQ(bare.storage_bytes_limit, 0);
  EXPECT_FALSE(bare.can_manage);
  EXPECT_FALSE(bare.has_subscription);
  EXPECT_EQ(bare.billing_status, std::nullopt);
  EXPECT_EQ(bare.pending_seats, std::nullopt);
  // Null is refused for canManage and storageBytesUsed, which have plain defaults, but accepted
  // for billingStatus, which is optional. The limit in the fourth row is one above the largest
  // i64.
  const Case plans[] = {
      {R"({"tier":"t","seats":1,"seatsUsed":1,"seatsRemaining":0,"canManage":null})",
       "invalid type: null, expected a boolean"},
      {R"({"tier":"t","seats":1,"seatsUsed":1,"seatsRemaining":0,"storageBytesUsed":null})",
       "invalid type: null, expected i64"},
      {R"({"tier":"t","seats":1,"seatsUsed":1,"seatsRemaining":0,"billingStatus":null})", "ok"},
      {R"({"tier":"t","seats":1,"seatsUsed":1,"seatsRemaining":0,"storageBytesLimit":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"tier":"t","seats":1,"seatsUsed":1})", "missing field `seatsRemaining`"},
      {R"(["t",1,1])", "invalid length 3, expected struct OrganizationPlan with 13 elements"},
  };
  expect_outcomes<OrganizationPlan>(plans);
  // Thirteen fields give indexes 0 to 12, so the last one in the array form has 12.
  EXPECT_EQ(organization_plan_field_from_key("pendingSeatsEffectiveAt"), 12U);
  EXPECT_EQ(organization_plan_field_from_key("seats"), 1U);

  // effectiveAt may be left out, while timing and targetSeats may not.
  const Case seats[] = {
      {R"({"timing":"Immediate","targetSeats":5})", "ok"},
      {R"({"timing":"Immediate"})", "missing field `targetSeats`"},
      {R"(["Immediate"])", "invalid length 1, expected struct OrganizationBillingSeats with 3 elements"},
  };
  expect_outcomes<OrganizationBillingSeats>(seats);

  OrganizationBillingResume resume = read_ok<OrganizationBillingResume>(
      R"({"endsAt":"2026-07-01T00:00:00Z","seatChange":{"timing":"NextPeriod","targetSeats":8,)"
      R"("effectiveAt":"2026-07-01T00:00:00Z"},"seatChangeError":"card_declined","seatChangeErrorDetail":"retry"})");
  EXPECT_EQ(resume.ends_at, "2026-07-01T00:00:00Z");
  // Asserted before the members below are reached through the optional, which must hold a value
  // for that.
  ASSERT_TRUE(resume.seat_change);
  EXPECT_EQ(resume.seat_change->timing, "NextPeriod");
  EXPECT_EQ(resume.seat_change->target_seats, 8);
  EXPECT_EQ(resume.seat_change->effective_at, "2026-07-01T00:00:00Z");
  EXPECT_EQ(resume.seat_change_error, "card_declined");
  EXPECT_EQ(resume.seat_change_error_detail, "retry");
  // Every field is optional, so an empty object, an empty array and a null seatChange all give the
  // same empty record.
  for (const char* empty : {"{}", "[]", R"({"seatChange":null})"}) {
    OrganizationBillingResume none = read_ok<OrganizationBillingResume>(empty);
    EXPECT_EQ(none.ends_at, std::nullopt);
    EXPECT_EQ(none.seat_change, std::nullopt);
    EXPECT_EQ(none.seat_change_error, std::nullopt);
    EXPECT_EQ(none.seat_change_error_detail, std::nullopt);
  }
  EXPECT_EQ(read_ok<OrganizationBillingResume>(R"(["e"])").ends_at, "e");
  // An error inside the nested seat change comes out with the nested record's own message. A wrong
  // type names OrganizationBillingSeats as what was expected, and the cut-off literal nul is a
  // syntax error, not a type error.
  const Case resumes[] = {
      {R"({"endsAt":"e","seatChange":{"timing":"x"}})", "missing field `targetSeats`"},
      {R"({"seatChange":"soon"})", "invalid type: string \"soon\", expected struct OrganizationBillingSeats"},
      {R"({"seatChangeError":{}})", "invalid type: map, expected a string"},
      {R"({"seatChange":nul})", "expected ident"},
  };
  expect_outcomes<OrganizationBillingResume>(resumes);

  // The session is of no use without its url, so the field is required.
  EXPECT_EQ(read_ok<OrganizationBillingSession>(R"({"url":"https://billing.example/s/1"})").url,
            "https://billing.example/s/1");
  EXPECT_EQ(outcome<OrganizationBillingSession>("{}"), "missing field `url`");
  EXPECT_EQ(outcome<OrganizationBillingSession>("[]"),
            "invalid length 0, expected struct OrganizationBillingSession with 1 element");
  // A billing change has only the optional endsAt, so absent, null and an empty array all read as
  // nullopt. The last line gives a date without a time, which is kept as written because the field
  // is plain text.
  EXPECT_EQ(read_ok<OrganizationBillingChange>("{}").ends_at, std::nullopt);
  EXPECT_EQ(read_ok<OrganizationBillingChange>(R"({"endsAt":null})").ends_at, std::nullopt);
  EXPECT_EQ(read_ok<OrganizationBillingChange>("[]").ends_at, std::nullopt);
  EXPECT_EQ(read_ok<OrganizationBillingChange>(R"(["2026-07-01"])").ends_at, "2026-07-01");
}

}  // namespace
}  // namespace korvella::records
