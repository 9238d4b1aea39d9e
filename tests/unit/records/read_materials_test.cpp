/*
 * Checks how a batched answer of key material is read from JSON: four lists of owner keyrings,
 * member keyrings, legacy grants and wraps grouped by parent. One full document is compared field
 * by field, then tables of exact messages cover missing, null and malformed parts. Errors from
 * deep inside a list come out as the message for the whole answer, without saying which element
 * failed. A separate wrap list record, tested last, is the lenient one, as its list may be absent.
 */
#include "records/read_materials.hpp"

#include <gtest/gtest.h>

#include "records/record_cases.hpp"

namespace korvella::records {
namespace {

using testing::Case;
using testing::expect_messages;
using testing::read_message;
using testing::read_ok;

// The member key and the second wrap use array form inside object parents. The servedAt key has no
// field and is skipped. The second wrap gives an explicit null as its child key epoch, which must
// stay distinct from the epoch 0 of the first.
constexpr const char* k_materials = R"({
  "ownerKeyrings": [
    {"resourceId": "t-1", "resourceKind": "Task",
     "epochs": [{"keyEpoch": 0, "wrappedRkDek": "d0"}, {"keyEpoch": 1, "wrappedRkDek": "d1"}]}
  ],
  "memberKeyrings": [
    {"resourceId": "p-2", "resourceKind": "Project", "keys": [[3, "c2VhbGVk"]]}
  ],
  "legacyGrants": [
    {"resourceId": "t-3", "resourceKind": "task",
     "material": {"sealedRk": "rk", "sealedRole": "role", "keyEpoch": 0, "ownerEd25519PublicKey": "ed"}}
  ],
  "wrapsByParent": [
    {"parentResourceKind": "Project", "parentResourceId": "p-2",
     "wraps": [{"childResourceId": "t-4", "wrappedChildKey": "w", "parentKeyEpoch": 3, "childKeyEpoch": 0},
               ["t-5", "w5", 3, null]]}
  ],
  "servedAt": "2026-06-05T12:00:00Z"
})";

TEST(ReadMaterialRecords, ReadsABatchedAnswer) {
  ResourceReadMaterials m = read_ok<ResourceReadMaterials>(k_materials);
  ASSERT_EQ(m.owner_keyrings.size(), 1U);
  EXPECT_EQ(m.owner_keyrings[0].resource_id, "t-1");
  EXPECT_EQ(m.owner_keyrings[0].resource_kind, ResourceKind::Task);
  ASSERT_EQ(m.owner_keyrings[0].epochs.size(), 2U);
  EXPECT_EQ(m.owner_keyrings[0].epochs[1].key_epoch, 1);
  EXPECT_EQ(m.owner_keyrings[0].epochs[1].wrapped_rk_dek, "d1");
  ASSERT_EQ(m.member_keyrings.size(), 1U);
  EXPECT_EQ(m.member_keyrings[0].resource_kind, ResourceKind::Project);
  ASSERT_EQ(m.member_keyrings[0].keys.size(), 1U);
  EXPECT_EQ(m.member_keyrings[0].keys[0].key_epoch, 3);
  EXPECT_EQ(m.member_keyrings[0].keys[0].sealed_rk, "c2VhbGVk");
  ASSERT_EQ(m.legacy_grants.size(), 1U);
  EXPECT_EQ(m.legacy_grants[0].resource_kind, "task");  // plain text here, any spelling
  EXPECT_EQ(m.legacy_grants[0].material.sealed_rk, "rk");
  EXPECT_EQ(m.legacy_grants[0].material.sealed_role, "role");
  EXPECT_EQ(m.legacy_grants[0].material.owner_ed25519_public_key, "ed");
  ASSERT_EQ(m.wraps_by_parent.size(), 1U);
  const ResourceKeyWrapParent& p = m.wraps_by_parent[0];
  EXPECT_EQ(p.parent_resource_kind, ResourceKind::Project);
  EXPECT_EQ(p.parent_resource_id, "p-2");
  ASSERT_EQ(p.wraps.size(), 2U);
  EXPECT_EQ(p.wraps[0].child_resource_id, "t-4");
  EXPECT_EQ(p.wraps[0].child_key_epoch, 0);
  EXPECT_EQ(p.wraps[1].wrapped_child_key, "w5");
  EXPECT_EQ(p.wraps[1].child_key_epoch, std::nullopt);
}

TEST(ReadMaterialRecords, EveryListIsRequired) {
  // Elements are checked while their list is being read, before the search for missing lists. That
  // is why a lowercase task is reported as an unknown variant although the other three lists are
  // absent too. Resource kinds are matched exactly in keyrings and wrap parents. A parent's array
  // form starts with the kind, so putting the id p-2 first makes it fail as a kind.
  const Case cases[] = {
      {R"({"ownerKeyrings":[],"memberKeyrings":[],"legacyGrants":[],"wrapsByParent":[]})", "ok"},
      {R"([[],[],[],[]])", "ok"},
      {R"({"ownerKeyrings":[],"memberKeyrings":[],"wrapsByParent":[]})", "missing field `legacyGrants`"},
      {R"({})", "missing field `ownerKeyrings`"},
      {R"([[],[]])", "invalid length 2, expected struct ResourceReadMaterials with 4 elements"},
      {R"({"ownerKeyrings":null})", "invalid type: null, expected a sequence"},
      // One bad element anywhere fails the whole answer.
      {R"({"ownerKeyrings":[{"resourceId":"t","resourceKind":"task","epochs":[]}]})",
       "unknown variant `task`, expected `Task` or `Project`"},
      {R"({"memberKeyrings":[{"resourceId":"t","resourceKind":"Task"}]})", "missing field `keys`"},
      {R"({"legacyGrants":[{"resourceId":"t","resourceKind":"x","material":{"sealedRk":"a"}}]})",
       "missing field `sealedRole`"},
      {R"({"wrapsByParent":[["p-2","Project",[]]]})", "unknown variant `p-2`, expected `Task` or `Project`"},
  };
  expect_messages<ResourceReadMaterials>(cases);
  // The nested records are read alone here. Each needs its last part, the epochs, material, wraps
  // or keys, but an empty keys list counts as present.
  EXPECT_EQ(read_message<ResourceOwnerKeyring>(R"(["t","Task"])"),
            "invalid length 2, expected struct ResourceOwnerKeyring with 3 elements");
  EXPECT_EQ(read_message<ResourceLegacyGrant>(R"(["t","x"])"),
            "invalid length 2, expected struct ResourceLegacyGrant with 3 elements");
  EXPECT_EQ(read_message<ResourceKeyWrapParent>(R"({"parentResourceKind":"Project","parentResourceId":"p"})"),
            "missing field `wraps`");
  EXPECT_EQ(read_message<ResourceMemberKeyring>(R"(["t","Task"])"),
            "invalid length 2, expected struct ResourceMemberKeyring with 3 elements");
  EXPECT_EQ(read_message<ResourceMemberKeyring>(R"({"resourceId":"t","resourceKind":"Task","keys":[]})"),
            "ok");
}

TEST(ReadMaterialRecords, WrapListDefaultsToEmpty) {
  // Both {} and [] give an empty list, while null is still refused and a repeated key fails even
  // if both lists are empty. In a single wrap the child key epoch may be null, but an array cannot
  // leave it out: three elements report length 3. This differs from records whose nullable
  // elements are filled in when an array ends early.
  const Case cases[] = {
      {R"({})", "ok"},
      {R"([])", "ok"},
      {R"({"wraps":null})", "invalid type: null, expected a sequence"},
      {R"({"wraps":[],"wraps":[]})", "duplicate field `wraps`"},
      {R"({"wraps":[["t","w",1]]})", "invalid length 3, expected struct ResourceKeyWrap with 4 elements"},
      {R"("wraps")", "invalid type: string \"wraps\", expected struct ResourceKeyWrapList"},
  };
  expect_messages<ResourceKeyWrapList>(cases);
  EXPECT_EQ(read_ok<ResourceKeyWrapList>(R"({"wraps":[["t","w",1,2]]})").wraps.size(), 1U);
}

}  // namespace
}  // namespace korvella::records
