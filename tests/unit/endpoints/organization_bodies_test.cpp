/*
 * Pins the exact JSON text of the organization request bodies, including key order. Each case
 * names a situation, builds a request inside a lambda and gives the text expected from its
 * json_body_ function; expect_bodies takes the whole list. The cases matter most for absent
 * values, because some keys are then left out while others are sent as null.
 */
#include "endpoints/organization_bodies.hpp"

#include <gtest/gtest.h>

#include "support/body_cases.hpp"

namespace korvella::endpoints {
namespace {

using testing::expect_bodies;

// Changing a key's absence rule or its place in the body changes the text here, even when the
// parsed meaning stays the same.
TEST(OrganizationBodies, KeysInOrderWithTheirAbsenceRules) {
  // Has all of its optional members set. The lambdas that use it capture by reference, which works
  // because it outlives the expect_bodies call.
  const OrgKeyGrantItem admin{"AdminSeal", "u1", "box", 255, "pk1"};
  // Lacks the grantee and the public key, and both keys disappear from its JSON. Its epoch of 0 is
  // still written, so zero does not count as absent.
  const OrgKeyGrantItem recovery{"RecoveryWrap", std::nullopt, "blob", 0, std::nullopt};
  expect_bodies({
      {"create with an admin seal and a recovery wrap",
       [&] {
         // The absence rule is applied to each grant on its own: the first item has five keys, the
         // second three.
         return json_body_create_organization_request({"o", "name", std::vector{admin, recovery}});
       },
       R"({"id":"o","encryptedName":"name","orgKeyGrants":[{"kind":"AdminSeal","granteeUserId":"u1",)"
       R"("sealedBlob":"box","keyEpoch":255,"memberPublicKeyId":"pk1"},)"
       R"({"kind":"RecoveryWrap","sealedBlob":"blob","keyEpoch":0}]})"},
      {"rename", [] { return json_body_rename_organization_request({"n"}); }, R"({"encryptedName":"n"})"},
      {"avatar cleared", [] { return json_body_set_organization_avatar_request({}); },
       R"({"color":null,"glyph":null})"},
      {"avatar with a colour only",
       [] {
         // The unset glyph is sent as null and not dropped, so a body with one value still has
         // both keys.
         return json_body_set_organization_avatar_request({"red", std::nullopt});
       },
       R"({"color":"red","glyph":null})"},
      {"member add as Member",
       [] {
         // Without grants the orgKeyGrants key is missing altogether; it is neither null nor an
         // empty array.
         return json_body_add_org_member_request({"a@b.c", "Member", std::nullopt});
       },
       R"({"memberEmail":"a@b.c","role":"Member"})"},
      {"member add as Admin",
       [&] {
         // The same request with grants, which adds the key after role.
         return json_body_add_org_member_request({"a@b.c", "Admin", std::vector{admin}});
       },
       R"({"memberEmail":"a@b.c","role":"Admin","orgKeyGrants":[{"kind":"AdminSeal","granteeUserId":"u1",)"
       R"("sealedBlob":"box","keyEpoch":255,"memberPublicKeyId":"pk1"}]})"},
      {"role change to Member",
       [] {
         return json_body_change_org_member_role_request({"Member", std::nullopt});
       },
       R"({"role":"Member"})"},
      {"key rotation without a name",
       [&] {
         // The new name is absent and its key is left out, while the labels that follow it are
         // still written. The grants here are a plain list, not an optional one.
         return json_body_rotate_organization_key_request(
             {2, {recovery}, std::nullopt, std::vector<ResealedLabel>{{"l", "c"}}});
       },
       R"({"newKeyEpoch":2,"newGrants":[{"kind":"RecoveryWrap","sealedBlob":"blob","keyEpoch":0}],)"
       R"("reSealedLabels":[{"id":"l","encryptedContent":"c"}]})"},
      {"invite without expiry",
       [] {
         return json_body_create_org_invite_request({"x@y.z", "Admin", std::nullopt});
       },
       R"({"memberEmail":"x@y.z","role":"Admin"})"},
      {"invite seal for a member", [] { return json_body_seal_org_invite_request({}); }, R"({"keyEpoch":0})"},
      {"invite seal for an admin",
       [] {
         // All three members set. The case before it sends a default request, where only keyEpoch
         // remains, with the value 0.
         return json_body_seal_org_invite_request({"ok", 4, "pk"});
       },
       R"({"sealedOk":"ok","keyEpoch":4,"memberPublicKeyId":"pk"})"},
      {"label update in no project",
       [] {
         // An empty projections list is written as [], and the missing id is left out. The create
         // case below differs by carrying an id, which comes last in the body.
         return json_body_write_org_label_request({"c", 1, {}, std::nullopt});
       },
       R"({"encryptedContent":"c","orgKeyEpoch":1,"projections":[]})"},
      {"label create",
       [] {
         return json_body_write_org_label_request({"c", 1, {{"p", 2, "pc"}}, "l"});
       },
       R"({"encryptedContent":"c","orgKeyEpoch":1,"projections":[{"projectId":"p","keyEpoch":2,)"
       R"("encryptedContent":"pc"}],"id":"l"})"},
      {"resource keys",
       [] {
         // From the outside in, the braces are the request, its list of items and one item.
         return json_body_put_org_resource_keys_request({{{3, "rk"}}});
       },
       R"({"items":[{"keyEpoch":3,"sealedRk":"rk"}]})"},
      {"seats", [] { return json_body_change_seats_request({12}); }, R"({"seats":12})"},
      {"resume without seats", [] { return json_body_resume_billing_request({}); }, "{}"},
      {"resume with seats", [] { return json_body_resume_billing_request({5}); }, R"({"seats":5})"},
      {"portal session", [] { return json_body_billing_session_request({}); }, "{}"},
      {"checkout with seats",
       [] {
         // Skips the first member to reach seats; the skipped one leaves no key behind.
         return json_body_billing_session_request({std::nullopt, 3});
       },
       R"({"seats":3})"},
  });
}

}  // namespace
}  // namespace korvella::endpoints
