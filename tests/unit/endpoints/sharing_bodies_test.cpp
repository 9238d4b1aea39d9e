/*
 * Fixes the exact JSON text of the sharing and key request bodies, and the mapping between role
 * names and permission flags. A body case builds a request, serializes it and pairs the result
 * with the expected text, so a renamed key, a changed order or a different treatment of an absent
 * value shows up as a difference. The cases mostly come in contrasts: a value present and absent,
 * a list empty and filled, a number at zero and at its upper end. The role test goes both ways,
 * from name to flags and back.
 */
#include "endpoints/sharing_bodies.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/body_cases.hpp"

namespace korvella::endpoints {
namespace {

using testing::expect_bodies;

TEST(SharingBodies, KeysInOrderWithTheirAbsenceRules) {
  // Each entry is a description, a function that builds the body, and the expected text.
  expect_bodies({
      {"a grant to an own agent has no email; epoch keys in order",
       [] {
         // member_email is left unset and its key is missing from the text, while the flags, also
         // left alone, are written as false. The order of the assignments has no effect:
         // member_agent_id is set after key_epoch but appears after canComment.
         CreateGrantRequest r;
         r.sealed_rk = "rk";
         r.sealed_role = "role";
         r.role_signer_public_key_id = "signer";
         r.key_epoch = 255;
         r.member_agent_id = "agent";
         // Epochs 0 and 255 must both come out as plain numbers. The absence rule holds inside the
         // list as well: the second entry has no memberPublicKeyId key at all, not a null.
         r.epoch_keys = std::vector<GrantEpochKey>{{0, "rk0", "mpk"}, {255, "rk255", std::nullopt}};
         return json_body_create_grant_request(r);
       },
       R"({"sealedRk":"rk","sealedRole":"role","roleSignerPublicKeyId":"signer","keyEpoch":255,"canWrite":false,)"
       R"("canComment":false,"memberAgentId":"agent","epochKeys":[{"keyEpoch":0,"sealedRk":"rk0",)"
       R"("memberPublicKeyId":"mpk"},{"keyEpoch":255,"sealedRk":"rk255"}]})"},
      {"a grant to a person whose label does not open",
       [] {
         CreateGrantRequest r;
         r.member_email = "ann@example.com";
         r.sealed_rk = "rk";
         r.sealed_role = "role";
         r.role_signer_public_key_id = "signer";
         r.can_comment = true;
         // An empty list that is set differs from one that is absent: it is written as
         // "epochKeys":[]. key_epoch is not set here and is written as 0.
         r.epoch_keys = std::vector<GrantEpochKey>{};
         return json_body_create_grant_request(r);
       },
       R"({"memberEmail":"ann@example.com","sealedRk":"rk","sealedRole":"role","roleSignerPublicKeyId":"signer",)"
       R"("keyEpoch":0,"canWrite":false,"canComment":true,"epochKeys":[]})"},
      {"an invitation without expiry",
       [] {
         return json_body_create_share_invite_request({"i@x", true, true, std::nullopt});
       },
       R"({"inviteeEmail":"i@x","canWrite":true,"canComment":true})"},
      {"an invitation with expiry",
       [] {
         return json_body_create_share_invite_request({"i@x", false, false, "2026-02-01T00:00:00Z"});
       },
       R"({"inviteeEmail":"i@x","canWrite":false,"canComment":false,"expiresAt":"2026-02-01T00:00:00Z"})"},
      {"a link without expiry or view limit",
       [] {
         return json_body_create_share_link_request({"frag", 3, std::nullopt, std::nullopt});
       },
       R"({"wrappedRkFragment":"frag","keyEpoch":3})"},
      {"a link with both, a view limit of 0 kept",
       [] {
         // Zero is a value, not a sign of absence, so maxViews is written as 0; only nullopt, as
         // in the case before, leaves the key out.
         return json_body_create_share_link_request({"frag", 3, "2026-02-01T00:00:00Z", 0});
       },
       R"({"wrappedRkFragment":"frag","keyEpoch":3,"expiresAt":"2026-02-01T00:00:00Z","maxViews":0})"},
      {"an epoch advance with nothing remaining",
       [] {
         // The three lists are required keys and appear as [] when empty, unlike the optional
         // orgSealedRk, which disappears.
         return json_body_advance_epoch_request({"project", "owner", 1, {}, {}, {}, std::nullopt});
       },
       R"({"resourceKind":"project","ownerWrappedRkDek":"owner","keyEpoch":1,"remainingMembers":[],)"
       R"("seriesBlobs":[],"labelProjections":[]})"},
      {"an epoch advance of an organization project",
       [] {
         return json_body_advance_epoch_request(
             {"project",
              "owner",
              2,
              {{"m@x", "rk", std::nullopt, "mpk"}, {std::nullopt, "rk2", "ag", std::nullopt}},
              {{"series", "res", 2, "blob"}},
              {{"label", 2, "proj"}},
              "org"});
       },
       R"({"resourceKind":"project","ownerWrappedRkDek":"owner","keyEpoch":2,"remainingMembers":[)"
       R"({"memberEmail":"m@x","sealedRk":"rk","memberPublicKeyId":"mpk"},{"sealedRk":"rk2","memberAgentId":"ag"}],)"
       R"("seriesBlobs":[{"recurrenceSeriesId":"series","resourceId":"res","keyEpoch":2,"encryptedContent":"blob"}],)"
       R"("labelProjections":[{"labelId":"label","keyEpoch":2,"encryptedContent":"proj"}],"orgSealedRk":"org"})"},
      {"a leaf rotation of a top-level task this account does not own",
       [] {
         // owner_wrapped_rk_dek stays unset, so ownerWrappedRkDek is missing, and the snapshot has
         // no parentTaskId. The next leaf rotation is the mirror image, with both present and
         // resourceId absent.
         RotateProjectLeafRequest r;
         r.project_id = "p";
         r.wrapped_child_key = "child";
         r.parent_key_epoch = 4;
         r.child_key_epoch = 255;
         // The first entry has no member key id and the second has one; memberPublicKeyId goes
         // between sealedRk and expectedStatusVersion when it is there.
         r.direct_member_keys = {{"u1", "agent", "rk", std::nullopt, 7, "xpk"},
                                 {"u2", "user", "rk2", "mpk", 1, "xpk2"}};
         r.operation_id = "op";
         r.snapshot = {9, std::nullopt, "res"};
         return json_body_rotate_project_leaf_request(r);
       },
       R"({"projectId":"p","wrappedChildKey":"child","parentKeyEpoch":4,"childKeyEpoch":255,"directMemberKeys":[)"
       R"({"memberUserId":"u1","memberType":"agent","sealedRk":"rk","expectedStatusVersion":7,)"
       R"("expectedX25519PublicKey":"xpk"},{"memberUserId":"u2","memberType":"user","sealedRk":"rk2",)"
       R"("memberPublicKeyId":"mpk","expectedStatusVersion":1,"expectedX25519PublicKey":"xpk2"}],"seriesBlobs":[],)"
       R"("operationId":"op","snapshot":{"contentVersion":9,"resourceId":"res"}})"},
      {"a leaf rotation by the owner of a subtask",
       [] {
         // The epochs and lists that are not set still appear, as 0 and [], because those keys are
         // not optional.
         RotateProjectLeafRequest r;
         r.project_id = "p";
         r.owner_wrapped_rk_dek = "own";
         r.wrapped_child_key = "child";
         r.operation_id = "op";
         r.snapshot = {1, "parent", std::nullopt};
         return json_body_rotate_project_leaf_request(r);
       },
       R"({"projectId":"p","ownerWrappedRkDek":"own","wrappedChildKey":"child","parentKeyEpoch":0,)"
       R"("childKeyEpoch":0,"directMemberKeys":[],"seriesBlobs":[],"operationId":"op",)"
       R"("snapshot":{"contentVersion":1,"parentTaskId":"parent"}})"},
      {"read materials without wrap parents",
       [] {
         return json_body_read_materials_request({{"a", "b"}, {}});
       },
       R"({"resourceIds":["a","b"],"wrapParentResourceIds":[]})"},
      {"the published key never carries a signature",
       [] {
         // With nullopt as the third value, the body ends after the two public keys.
         return json_body_publish_sharing_key_request({"x", "e", std::nullopt});
       },
       R"({"x25519PublicKey":"x","ed25519PublicKey":"e"})"},
      {"key material without an identity writes null",
       [] {
         records::KeyMaterial m;
         // The largest 32-bit and 64-bit unsigned values must come out digit for digit. A detour
         // through a signed type or a double would change 18446744073709551615.
         m.scheme_version = 4294967295u;
         m.kdf_algorithm = 255;
         m.kdf_mem_limit = 18446744073709551615u;
         m.salt_pw = "a";
         // Here the missing identity is written as an explicit null, unlike the optional keys in
         // the other bodies, which are left out. The result is dereferenced because this
         // serializer returns a wrapped body, not a plain one.
         return *json_body_key_material(m);
       },
       R"({"schemeVersion":4294967295,"kdfAlgorithm":255,"kdfMemLimit":18446744073709551615,"kdfOpsLimit":0,)"
       R"("saltPw":"a","wrappedDekPw":"","saltRk":"","wrappedDekRk":"","wrappedX25519Sk":null})"},
      {"wraps",
       [] {
         // The braces nest as request, list of items, and one item.
         return json_body_put_resource_wraps_request({{{"c", "w", 0, 255}}});
       },
       R"({"items":[{"childResourceId":"c","wrappedChildKey":"w","parentKeyEpoch":0,"childKeyEpoch":255}]})"},
      {"calendar share",
       [] {
         return json_body_share_calendar_request({"cal", "a@b"});
       },
       R"({"connectionId":"cal","memberEmail":"a@b"})"},
      {"role change",
       [] {
         return json_body_change_grant_role_request({"r", "s", true, true});
       },
       R"({"sealedRole":"r","roleSignerPublicKeyId":"s","canWrite":true,"canComment":true})"},
      {"owner key",
       [] {
         return json_body_put_resource_key_request({"w", 0});
       },
       R"({"wrappedRkDek":"w","keyEpoch":0})"},
      {"series blob",
       [] {
         return json_body_put_series_blob_request({1, "r", "c"});
       },
       R"({"keyEpoch":1,"resourceId":"r","encryptedContent":"c"})"},
      {"invitation seal without the claimer's key id",
       [] {
         return json_body_seal_share_invite_request({"rk", "role", "s", 2, std::nullopt});
       },
       R"({"sealedRk":"rk","sealedRole":"role","roleSignerPublicKeyId":"s","keyEpoch":2})"},
  });
}

TEST(SharingBodies, RolesTravelAsTwoFlags) {
  struct Case {
    std::string_view role;
    RoleFlags flags;
  };
  // Each row is checked in both directions, so the three roles must map to three different flag
  // pairs and return to the same name.
  const Case cases[] = {{"viewer", {false, false}}, {"commenter", {false, true}}, {"editor", {true, true}}};
  for (const Case& c : cases) {
    EXPECT_EQ(role_flags(c.role), c.flags) << c.role;
    EXPECT_EQ(role_of_flags(c.flags), c.role);
  }
  // Matching is exact: a capital letter or an unknown name gives no flags, not a default role.
  EXPECT_EQ(role_flags("Editor"), std::nullopt);
  EXPECT_EQ(role_flags("owner"), std::nullopt);
  // A claim that may write but not comment is still read back as an editor.
  EXPECT_EQ(role_of_flags({true, false}), "editor");
}

}  // namespace
}  // namespace korvella::endpoints
