/*
 * Pins the JSON reading of the sharing records: grants, sealed grants, links, blocks, invitations,
 * shared content and member rosters. Tests read a full document first and check its fields, then
 * run tables of short documents for defaults, nulls, ranges and array lengths. A recurring rule is
 * that a field with a default may be absent but not null, unless it is optional. Ids, dates and
 * encoded keys are kept as plain text without being checked for form.
 */
#include "records/sharing.hpp"

#include <gtest/gtest.h>

#include "records/record_cases.hpp"
#include "records/share_invites.hpp"
#include "records/share_links.hpp"

namespace korvella::records {
namespace {

using testing::Case;
using testing::expect_messages;
using testing::read_message;
using testing::read_ok;

// The first grant sets all sixteen fields and adds an unknown `note` with a nested object, which
// must be skipped whole. The second is an array holding just the five required values.
constexpr const char* k_grant_list = R"({"grants": [
  {"id": "g1", "resourceId": "t-1", "resourceKind": "task", "status": "accepted", "direction": "outgoing",
   "canWrite": true, "canComment": true, "keyEpoch": 2, "ownerUserId": "u-owner", "memberUserId": "u-m",
   "memberEmail": "m@example.org", "memberType": "user", "statusVersion": 4, "ownerDisplayName": "Owner",
   "createdAt": "2026-05-01T00:00:00Z", "acceptedAt": "2026-05-02T00:00:00Z", "note": {"x": 1}},
  ["g2", "cal-1", "calendar", "pending", "incoming"]
]})";

TEST(SharingRecords, ReadsAGrantListing) {
  GrantList list = read_ok<GrantList>(k_grant_list);
  ASSERT_EQ(list.grants.size(), 2U);
  // Distinct values per text field make a mix-up between two fields visible.
  const ShareGrant& g = list.grants[0];
  EXPECT_EQ(g.id, "g1");
  EXPECT_EQ(g.resource_id, "t-1");
  EXPECT_EQ(g.resource_kind, "task");
  EXPECT_EQ(g.status, "accepted");
  EXPECT_EQ(g.direction, "outgoing");
  EXPECT_TRUE(g.can_write);
  EXPECT_TRUE(g.can_comment);
  EXPECT_EQ(g.key_epoch, 2);
  EXPECT_EQ(g.owner_user_id, "u-owner");
  EXPECT_EQ(g.member_user_id, "u-m");
  EXPECT_EQ(g.member_email, "m@example.org");
  EXPECT_EQ(g.member_type, "user");
  EXPECT_EQ(g.status_version, 4);
  EXPECT_EQ(g.owner_display_name, "Owner");
  EXPECT_EQ(g.created_at, "2026-05-01T00:00:00Z");
  EXPECT_EQ(g.accepted_at, "2026-05-02T00:00:00Z");
  // Five values are enough; the rest take their defaults.
  const ShareGrant& d = list.grants[1];
  EXPECT_EQ(d.resource_kind, "calendar");
  EXPECT_FALSE(d.can_write);
  EXPECT_FALSE(d.can_comment);
  EXPECT_EQ(d.key_epoch, 0);
  // Fields that may be null come out unset, while the member type defaults to an empty string and
  // the numbers to 0.
  EXPECT_EQ(d.member_email, std::nullopt);
  EXPECT_EQ(d.member_type, "");
  EXPECT_EQ(d.status_version, 0);
  EXPECT_EQ(d.accepted_at, std::nullopt);
}

TEST(SharingRecords, GrantBoundaries) {
  // The first document lacks both the kind and the status, and the earlier field is reported. An
  // explicit null suits memberEmail but not canWrite or memberType. A repeated key is an error
  // even when its first value was null. Arrays of three or four values stop before the fifth,
  // required one, and the message quotes the length found; a seventeenth value is trailing text.
  // The epoch 1.0 is refused for its floating form, although it is a whole number.
  const Case grants[] = {
      {R"({"id":"g","resourceId":"r","direction":"outgoing"})", "missing field `resourceKind`"},
      {R"({"id":"g","resourceId":"r","resourceKind":"task","status":"accepted","direction":"o","memberEmail":null})",
       "ok"},
      {R"({"id":"g","resourceId":"r","resourceKind":"task","status":"accepted","direction":"o","canWrite":null})",
       "invalid type: null, expected a boolean"},
      {R"({"id":"g","resourceId":"r","resourceKind":"task","status":"accepted","direction":"o","memberType":null})",
       "invalid type: null, expected a string"},
      {R"({"id":"g","resourceId":"r","resourceKind":"task","status":"s","direction":"o","keyEpoch":1.0})",
       "invalid type: floating point `1.0`, expected i32"},
      {R"({"id":"g","resourceId":"r","resourceKind":"task","status":"s","direction":"o","memberEmail":null,)"
       R"("memberEmail":"a@b"})",
       "duplicate field `memberEmail`"},
      {R"(["g","r","task","accepted"])", "invalid length 4, expected struct ShareGrant with 16 elements"},
      {R"(["g","r","task"])", "invalid length 3, expected struct ShareGrant with 16 elements"},
      {R"(["g","r","t","s","d",false,false,0,null,null,null,"",0,null,null,null,1])", "trailing characters"},
      {R"(null)", "invalid type: null, expected struct ShareGrant"},
  };
  expect_messages<ShareGrant>(grants);
  // A key differing from canWrite only in case is skipped.
  EXPECT_FALSE(read_ok<ShareGrant>(R"(["g","r","task","s","d"])").can_write);
  EXPECT_FALSE(read_ok<ShareGrant>(R"({"id":"g","resourceId":"r","resourceKind":"task","status":"s",)"
                                   R"("direction":"d","CanWrite":true})")
                   .can_write);
  // 300 does not fit in a byte, so this would fail if the epoch were narrowed.
  EXPECT_EQ(read_ok<ShareGrant>(R"({"id":"g","resourceId":"r","resourceKind":"task","status":"s",)"
                                R"("direction":"d","keyEpoch":300})")
                .key_epoch,
            300);

  // Both `{}` and `[]` mean a listing without grants, and `[[]]` gives the empty list explicitly.
  const Case lists[] = {
      {R"({})", "ok"},
      {R"([])", "ok"},
      {R"([[]])", "ok"},
      // A bare array of grants is not a listing: its first element would be the list.
      {R"([{"id":"g","resourceId":"r","resourceKind":"task","status":"s","direction":"d"}])",
       "invalid type: map, expected a sequence"},
      {R"({"grants":null})", "invalid type: null, expected a sequence"},
      {R"({"grants":[],"grants":[]})", "duplicate field `grants`"},
  };
  expect_messages<GrantList>(lists);
  // Positions count from 0, so the last of the sixteen fields is 15 and an unrecognised key gives
  // 16.
  EXPECT_EQ(share_grant_field_from_key("acceptedAt"), 15U);
  EXPECT_EQ(share_grant_field_from_key("canwrite"), 16U);
}

TEST(SharingRecords, SealedGrantLinksAndBlocks) {
  SealedGrant sealed = read_ok<SealedGrant>(
      R"({"sealedRk":"c2VhbGVk","sealedRole":"cm9sZQ==","keyEpoch":1,"ownerEd25519PublicKey":"ZWQ="})");
  EXPECT_EQ(sealed.sealed_rk, "c2VhbGVk");
  EXPECT_EQ(sealed.sealed_role, "cm9sZQ==");
  EXPECT_EQ(sealed.key_epoch, 1);
  EXPECT_EQ(sealed.owner_ed25519_public_key, "ZWQ=");
  // No field has a default here, so an array of three values is too short and the first absent key
  // in field order is named.
  const Case sealed_cases[] = {
      {R"({"sealedRk":"a","ownerEd25519PublicKey":"b"})", "missing field `sealedRole`"},
      {R"(["a","b",1])", "invalid length 3, expected struct SealedGrant with 4 elements"},
  };
  expect_messages<SealedGrant>(sealed_cases);

  ShareLink link = read_ok<ShareLink>(
      R"({"id":"l","resourceId":"t","expiresAt":"2026-07-01T00:00:00Z","maxViews":10,"viewCount":3,)"
      R"("revoked":true,"createdAt":"2026-06-01T00:00:00Z"})");
  EXPECT_EQ(link.expires_at, "2026-07-01T00:00:00Z");
  EXPECT_EQ(link.max_views, 10);
  EXPECT_EQ(link.view_count, 3);
  EXPECT_TRUE(link.revoked);
  EXPECT_EQ(link.created_at, "2026-06-01T00:00:00Z");
  // Only the id, the resource and the creation date are required, and the date comes last. In
  // `["l","t"]` positions 2 to 5 therefore take their defaults and the reader stops at position 6,
  // which is why the message says length 6 and not 2. Spelling those four out without the date
  // gives the same text.
  const Case links[] = {
      {R"({"id":"l","resourceId":"t","createdAt":"c"})", "ok"},
      {R"({"id":"l","resourceId":"t"})", "missing field `createdAt`"},
      {R"(["l","t"])", "invalid length 6, expected struct ShareLink with 7 elements"},
      {R"(["l","t",null,null,0,false])", "invalid length 6, expected struct ShareLink with 7 elements"},
      {R"(["l","t",null,null,0,false,"c"])", "ok"},
      {R"({"id":"l","resourceId":"t","createdAt":"c","maxViews":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
  };
  expect_messages<ShareLink>(links);
  EXPECT_EQ(share_link_field_from_key("createdAt"), 6U);

  ShareBlockList blocks = read_ok<ShareBlockList>(R"({"blocks":[{"id":"b1","createdAt":"c1"},["b2","c2"]]})");
  ASSERT_EQ(blocks.blocks.size(), 2U);
  EXPECT_EQ(blocks.blocks[1].id, "b2");
  EXPECT_EQ(blocks.blocks[1].created_at, "c2");
  // One incomplete block fails the whole list; the valid block before it is not returned.
  const Case block_lists[] = {
      {R"({"blocks":[{"id":"b1","createdAt":"c1"},{"id":"b2"}]})", "missing field `createdAt`"},
      {R"({"blocks":[["b"]]})", "invalid length 1, expected struct ShareBlock with 2 elements"},
      {R"([])", "ok"},
  };
  expect_messages<ShareBlockList>(block_lists);
}

TEST(SharingRecords, Invites) {
  // The first invitation is an object with its optional members set; the second is an array of the
  // five required values, leaving both permissions off and the address unset.
  ClaimedInviteList list = read_ok<ClaimedInviteList>(R"({"invites":[
    {"inviteId":"i1","resourceId":"t","claimedByUserId":"u","claimedByX25519PublicKey":"not base64!",
     "claimedByPublicKeyId":"k","canWrite":true,"canComment":true,"inviteeEmail":"i@example.com"},
    ["i2","t","u","a2V5","k2"]]})");
  ASSERT_EQ(list.invites.size(), 2U);
  const ClaimedInvite& i = list.invites[0];
  EXPECT_EQ(i.invite_id, "i1");
  EXPECT_EQ(i.resource_id, "t");
  EXPECT_EQ(i.claimed_by_user_id, "u");
  // A malformed key does not fail the listing, so one bad invitation cannot hide the others from
  // the reader.
  EXPECT_EQ(i.claimed_by_x25519_public_key, "not base64!");  // decoded only when sealing
  EXPECT_EQ(i.claimed_by_public_key_id, "k");
  EXPECT_TRUE(i.can_write);
  EXPECT_TRUE(i.can_comment);
  EXPECT_EQ(i.invitee_email, "i@example.com");
  EXPECT_FALSE(list.invites[1].invitee_email);
  EXPECT_FALSE(list.invites[1].can_write);  // a viewer invitation
  EXPECT_FALSE(list.invites[1].can_comment);
  // Five values are the minimum and seven the maximum of the array form. Both permissions may be
  // left out, but a null permission is refused.
  const Case claimed[] = {
      {R"({"inviteId":"i","resourceId":"t","claimedByUserId":"u","claimedByX25519PublicKey":"k",)"
       R"("claimedByPublicKeyId":"k","canWrite":null})",
       "invalid type: null, expected a boolean"},
      {R"({"inviteId":"i","resourceId":"t","claimedByUserId":"u","claimedByX25519PublicKey":"k"})",
       "missing field `claimedByPublicKeyId`"},
      {R"(["i","t","u","k"])", "invalid length 4, expected struct ClaimedInvite with 7 elements"},
      {R"(["i","t","u","k","k",true,false])", "ok"},
      // The invited address is a member of the object form only.
      {R"(["i","t","u","k","k",true,false,"i@example.com"])", "trailing characters"},
  };
  expect_messages<ClaimedInvite>(claimed);
  const Case lists[] = {
      {R"({})", "ok"}, {R"([])", "ok"}, {R"({"invites":null})", "invalid type: null, expected a sequence"}};
  expect_messages<ClaimedInviteList>(lists);
  EXPECT_EQ(claimed_invite_field_from_key("canComment"), 6U);

  // The token is compared through view(), which exposes its text.
  InviteCreated created = read_ok<InviteCreated>(R"({"rawToken":"tok_Zx81","inviteId":"i9"})");
  EXPECT_EQ(created.raw_token.view(), "tok_Zx81");
  EXPECT_EQ(created.invite_id, "i9");
  EXPECT_EQ(read_ok<InviteCreated>(R"(["tok\u005f1","i"])").raw_token.view(), "tok_1");
  EXPECT_EQ(read_message<InviteCreated>(R"({"inviteId":"i"})"), "missing field `rawToken`");
  // A number is not turned into text, so a token of digits must still be quoted.
  EXPECT_EQ(read_message<InviteCreated>(R"({"rawToken":7,"inviteId":"i"})"),
            "invalid type: integer `7`, expected a string");
  EXPECT_EQ(read_ok<InviteClaimed>(R"({"resourceId":"t"})").resource_id, "t");
  EXPECT_EQ(read_message<InviteClaimed>(R"({})"), "missing field `resourceId`");
  EXPECT_EQ(read_message<InviteClaimed>(R"([])"),
            "invalid length 0, expected struct InviteClaimed with 1 element");
}

TEST(SharingRecords, LinksContentAndMembers) {
  // The nested link follows the same rules as a link read alone, so its view count falls back to
  // 0.
  ShareLinkCreated created =
      read_ok<ShareLinkCreated>(R"({"rawToken":"lnk_9","link":{"id":"l","resourceId":"t","createdAt":"c"}})");
  EXPECT_EQ(created.raw_token.view(), "lnk_9");
  EXPECT_EQ(created.link.id, "l");
  EXPECT_EQ(created.link.view_count, 0);
  // An error inside the nested link surfaces with the link's own field name and no path in front
  // of it.
  const Case created_cases[] = {
      {R"({"rawToken":"x","link":{"id":"l","resourceId":"t"}})", "missing field `createdAt`"},
      {R"({"link":{"id":"l","resourceId":"t","createdAt":"c"}})", "missing field `rawToken`"},
      {R"(["x"])", "invalid length 1, expected struct ShareLinkCreated with 2 elements"},
  };
  expect_messages<ShareLinkCreated>(created_cases);
  // An empty listing is fine, but an empty link object in it fails at its first required field.
  const Case link_lists[] = {{R"({})", "ok"}, {R"([])", "ok"}, {R"({"links":[{}]})", "missing field `id`"}};
  expect_messages<ShareLinkList>(link_lists);

  // The second row has an id and no content, which is allowed and leaves the content unset.
  ShareLinkContent content = read_ok<ShareLinkContent>(
      R"({"wrappedRkFragment":"d3JhcA==","keyEpoch":1,"rows":[{"id":"t","encryptedContent":"AwE="},{"id":"t2"}]})");
  EXPECT_EQ(content.wrapped_rk_fragment, "d3JhcA==");
  EXPECT_EQ(content.key_epoch, 1);
  ASSERT_EQ(content.rows.size(), 2U);
  EXPECT_EQ(content.rows[0].encrypted_content, "AwE=");
  EXPECT_EQ(content.rows[1].encrypted_content, std::nullopt);  // the row stays
  // The rows may be left out, so two array values are enough, but they may not be null. The epoch
  // spans the i32 range: -1 and 2147483647 read, 2147483648 does not. 1e0 is taken as a floating
  // point number, so it is refused and shown in the message as 1.0.
  const Case contents[] = {
      {R"({"wrappedRkFragment":"w","keyEpoch":-1})", "ok"},
      {R"(["w",2147483647])", "ok"},
      {R"({"wrappedRkFragment":"w","keyEpoch":1,"rows":null})", "invalid type: null, expected a sequence"},
      {R"({"wrappedRkFragment":"w","keyEpoch":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"wrappedRkFragment":"w","keyEpoch":1e0})", "invalid type: floating point `1.0`, expected i32"},
      {R"({"keyEpoch":1})", "missing field `wrappedRkFragment`"},
      {R"(["w"])", "invalid length 1, expected struct ShareLinkContent with 3 elements"},
  };
  expect_messages<ShareLinkContent>(contents);
  // The message names both fields although the id alone is required of a row in object form.
  EXPECT_EQ(read_message<ShareLinkContentRow>(R"([])"),
            "invalid length 0, expected struct ShareLinkContentRow with 2 elements");

  // The role is free text to this reader, and ownership comes from its own flag rather than from
  // the role.
  ResourceMemberList roster = read_ok<ResourceMemberList>(
      R"({"members":[{"userId":"u1","displayName":"Ada","role":"owner","isOwner":true},["u2","Bo","editor",false]]})");
  ASSERT_EQ(roster.members.size(), 2U);
  EXPECT_EQ(roster.members[0].display_name, "Ada");
  EXPECT_TRUE(roster.members[0].is_owner);
  EXPECT_EQ(roster.members[1].role, "editor");
  // The owner flag has no default: absent, null and a short array are three separate errors.
  const Case members[] = {
      {R"({"userId":"u","displayName":"d","role":"r"})", "missing field `isOwner`"},
      {R"({"userId":"u","displayName":"d","role":"r","isOwner":null})",
       "invalid type: null, expected a boolean"},
      {R"(["u","d","r"])", "invalid length 3, expected struct ResourceMember with 4 elements"},
  };
  expect_messages<ResourceMember>(members);
  // As with the other listings, no list means an empty roster, while null is refused.
  const Case rosters[] = {
      {R"({})", "ok"}, {R"([])", "ok"}, {R"({"members":null})", "invalid type: null, expected a sequence"}};
  expect_messages<ResourceMemberList>(rosters);
}

}  // namespace
}  // namespace korvella::records
