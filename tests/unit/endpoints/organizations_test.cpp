/*
 * Lists the organization operations with the request each is expected to send, and hands that list
 * to the shared endpoint harness together with k_organization_endpoints. Each row wraps one
 * operation in a lambda that takes a session and a row id, so the harness can call them all alike.
 * The same row function is also registered while the program starts, apart from the test that
 * calls it directly. Exact body rules are covered only as far as each row's one request shows
 * them.
 */
#include "endpoints/organizations.hpp"

#include <gtest/gtest.h>

#include "api/idempotency_key.hpp"
#include "support/endpoint_harness.hpp"

namespace korvella::endpoints {
namespace {

using namespace testing;

// The common start of most paths below, holding the id in the encoded form in which it is expected
// on the wire.
const std::string k_org = "/api/orgs/" + std::string(k_encoded_row_id);
// The bare encoded id, for paths where it does not follow /api/orgs/ directly, such as those for
// invites and resource keys.
const std::string k_org_id(k_encoded_row_id);

// Builds a fresh list on each call. get_org_plan has two rows because its optional last argument
// changes the path: passing true adds ?refresh=1, and leaving it out adds nothing.
std::vector<EndpointRow> organization_rows() {
  using records::Organization;
  using records::OrganizationMember;
  // Columns are name, call, method, path, body, special status and two flags. The first flag is
  // false where the call ignores the row id, as in listing or creating organizations. The second
  // is true only for the two calls that take an idempotency key. list_org_resource_keys is the one
  // row with a special status: a 404 there reads as an empty list.
  return {
      {"list_organizations",
       record<records::OrganizationList>([](auto& s, auto) { return list_organizations(s); }), "GET",
       "/api/orgs/", std::nullopt, Special::none, false},
      {"get_organization", record<Organization>([](auto& s, auto i) { return get_organization(s, i); }),
       "GET", k_org},
      {"create_organization", record<Organization>([](auto& s, auto) {
         // The id travels in the body and not in the path, so this row ignores the id it is given.
         return create_organization(s, CreateOrganizationRequest{"o", "n", std::nullopt});
       }),
       "POST", "/api/orgs/", R"({"id":"o","encryptedName":"n"})", Special::none, false},
      {"rename_organization", record<Organization>([](auto& s, auto i) {
         return rename_organization(s, i, RenameOrganizationRequest{"n"});
       }),
       "PUT", k_org + "/name", R"({"encryptedName":"n"})"},
      {"set_organization_avatar", record<Organization>([](auto& s, auto i) {
         // A default request sends both keys as null, so the body is not an empty object.
         return set_organization_avatar(s, i, SetOrganizationAvatarRequest{});
       }),
       "PUT", k_org + "/avatar", R"({"color":null,"glyph":null})"},
      {"delete_organization", nothing([](auto& s, auto i) { return delete_organization(s, i); }), "DELETE",
       k_org},
      {"leave_organization", nothing([](auto& s, auto i) { return leave_organization(s, i); }), "DELETE",
       k_org + "/membership"},
      {"list_org_members",
       record<records::OrganizationMemberList>([](auto& s, auto i) { return list_org_members(s, i); }), "GET",
       k_org + "/members"},
      {"search_org_directory", record<records::OrganizationMemberList>([](auto& s, auto i) {
         // The value mixes characters that would break a query. The letter ë becomes its two UTF-8
         // bytes %C3%AB, a space becomes %20, & becomes %26 and = becomes %3D, so the whole text
         // stays one q value.
         return search_org_directory(s, i, "Zoë & co=1");
       }),
       "GET", k_org + "/directory?q=Zo%C3%AB%20%26%20co%3D1"},
      {"add_org_member", record<OrganizationMember>([](auto& s, auto i) {
         return add_org_member(s, i, AddOrgMemberRequest{"m@x", "Member", std::nullopt});
       }),
       "POST", k_org + "/members", R"({"memberEmail":"m@x","role":"Member"})"},
      {"change_org_member_role", record<OrganizationMember>([](auto& s, auto i) {
         // Takes two path values: the row id fills the organization and "u1" the member.
         return change_org_member_role(s, i, "u1", ChangeOrgMemberRoleRequest{"Member", std::nullopt});
       }),
       "PUT", k_org + "/members/u1/role", R"({"role":"Member"})"},
      {"remove_org_member", nothing([](auto& s, auto i) { return remove_org_member(s, i, "u1"); }), "DELETE",
       k_org + "/members/u1"},
      {"list_org_key_grants",
       record<records::OrganizationKeyGrantList>([](auto& s, auto i) { return list_org_key_grants(s, i); }),
       "GET", k_org + "/key-grants"},
      {"rotate_org_key", nothing([](auto& s, auto i) {
         // The empty grant list is sent as [], while the absent labels leave no key. Finalizing is
         // a separate operation with its own row, which sends {}.
         return rotate_org_key(s, i, RotateOrganizationKeyRequest{2, {}, "n", std::nullopt});
       }),
       "POST", k_org + "/rotate-key", R"({"newKeyEpoch":2,"newGrants":[],"reSealedName":"n"})"},
      {"finalize_org_key_rotation", nothing([](auto& s, auto i) { return finalize_org_key_rotation(s, i); }),
       "POST", k_org + "/rotate-key/finalize", "{}"},
      {"list_org_resource_keys",
       record<records::OrgResourceKeyList>([](auto& s, auto i) { return list_org_resource_keys(s, i); }),
       "GET", "/api/orgs/resources/" + k_org_id + "/keys", std::nullopt, Special::empty_on_404},
      {"put_org_resource_keys", nothing([](auto& s, auto i) {
         // The id here names a resource and not an organization, hence the path under
         // /api/orgs/resources/. Reading the keys uses the same path with GET.
         return put_org_resource_keys(s, i, PutOrgResourceKeysRequest{{{4, "rk"}}});
       }),
       "PUT", "/api/orgs/resources/" + k_org_id + "/keys", R"({"items":[{"keyEpoch":4,"sealedRk":"rk"}]})"},
      {"create_org_invite", record<records::OrganizationInviteCreated>([](auto& s, auto i) {
         return create_org_invite(s, i, CreateOrgInviteRequest{"m@x", "Admin", std::nullopt});
       }),
       "POST", k_org + "/invites", R"({"memberEmail":"m@x","role":"Admin"})"},
      {"list_org_invites",
       record<records::OrganizationInviteList>([](auto& s, auto i) { return list_org_invites(s, i); }), "GET",
       k_org + "/invites"},
      {"claim_org_invite",
       record<records::OrganizationInviteClaimed>([](auto& s, auto i) { return claim_org_invite(s, i); }),
       "POST", "/api/orgs/invites/" + k_org_id + "/claim"},
      {"list_claimed_org_invites", record<records::OrganizationClaimedInviteList>([](auto& s, auto) {
         // Takes no id. Its last path segment is fixed text in the place where the other invite
         // paths have an invite id.
         return list_claimed_org_invites(s);
       }),
       "GET", "/api/orgs/invites/claimed-unsealed", std::nullopt, Special::none, false},
      {"seal_org_invite",
       nothing([](auto& s, auto i) { return seal_org_invite(s, i, SealOrgInviteRequest{}); }), "POST",
       "/api/orgs/invites/" + k_org_id + "/seal", R"({"keyEpoch":0})"},
      {"revoke_org_invite", nothing([](auto& s, auto i) { return revoke_org_invite(s, i); }), "DELETE",
       "/api/orgs/invites/" + k_org_id},
      {"get_org_plan", record<records::OrganizationPlan>([](auto& s, auto i) { return get_org_plan(s, i); }),
       "GET", k_org + "/plan"},
      {"get_org_plan refreshed",
       record<records::OrganizationPlan>([](auto& s, auto i) { return get_org_plan(s, i, true); }), "GET",
       k_org + "/plan?refresh=1"},
      {"change_org_seats",
       record<records::OrganizationBillingSeats>([key = api::new_idempotency_key()](auto& s, auto i) {
         // The key is made once, when the row is built, and captured. Each call through this row
         // therefore passes the same key, also when the harness calls it more than once; making it
         // inside the body would give every call a new one.
         return change_org_seats(s, i, key, ChangeSeatsRequest{12});
       }),
       "POST", k_org + "/billing/seats", R"({"seats":12})", Special::none, true, true},
      {"create_org_billing_checkout", record<records::OrganizationBillingSession>([](auto& s, auto i) {
         // The first member is left unset, so only seats reaches the body.
         return create_org_billing_checkout(s, i, BillingSessionRequest{std::nullopt, 3});
       }),
       "POST", k_org + "/billing/checkout", R"({"seats":3})"},
      {"create_org_billing_portal", record<records::OrganizationBillingSession>([](auto& s, auto i) {
         // With nothing set the body is still sent, as {}. The downgrade row below expects no body
         // at all.
         return create_org_billing_portal(s, i, BillingSessionRequest{});
       }),
       "POST", k_org + "/billing/portal", "{}"},
      {"downgrade_org_billing", record<records::OrganizationBillingChange>([](auto& s, auto i) {
         return downgrade_org_billing(s, i);
       }),
       "POST", k_org + "/billing/downgrade"},
      {"resume_org_billing",
       record<records::OrganizationBillingResume>([key = api::new_idempotency_key()](auto& s, auto i) {
         // Captures one key for the life of the row, as change_org_seats does. The true before the
         // last one only repeats the usual value, because the key flag can't be reached without
         // it.
         return resume_org_billing(s, i, key, ResumeBillingRequest{});
       }),
       "POST", k_org + "/billing/resume", "{}", Special::none, true, true},
      {"list_org_labels",
       record<std::vector<records::OrganizationLabel>>([](auto& s, auto i) { return list_org_labels(s, i); }),
       "GET", k_org + "/labels"},
      {"create_org_label", record<records::OrganizationLabel>([](auto& s, auto i) {
         // Creating puts the label's id in the body.
         return create_org_label(s, i, WriteOrgLabelRequest{"c", 1, {}, "l"});
       }),
       "POST", k_org + "/labels", R"({"encryptedContent":"c","orgKeyEpoch":1,"projections":[],"id":"l"})"},
      {"update_org_label", record<records::OrganizationLabel>([](auto& s, auto i) {
         // Updating uses the same request type but names the label in the path, so the id in the
         // body stays unset and its key is left out.
         return update_org_label(s, i, "l1", WriteOrgLabelRequest{"c", 1, {}, std::nullopt});
       }),
       "PUT", k_org + "/labels/l1", R"({"encryptedContent":"c","orgKeyEpoch":1,"projections":[]})"},
      {"delete_org_label", nothing([](auto& s, auto i) { return delete_org_label(s, i, "l1"); }), "DELETE",
       k_org + "/labels/l1"},
  };
}

// Nothing reads this variable; it exists for the call in its initializer, which runs while the
// program starts. k_org and k_org_id must stay above it, since variables in one file are
// initialized in order and the rows use both.
[[maybe_unused]] const bool k_organization_rows_registered = register_rows(&organization_rows);

// Builds its own rows and does not depend on the registered ones.
TEST(OrganizationEndpoints, EveryOperationAsTheTableSays) {
  const auto rows = organization_rows();
  expect_endpoint_table(k_organization_endpoints, rows);
}

}  // namespace
}  // namespace korvella::endpoints
