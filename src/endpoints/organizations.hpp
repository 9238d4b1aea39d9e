/*
 * One macro table is expanded twice, first to declare an operation per row and then to fill
 * `k_organization_endpoints`, so adding or changing a row keeps the two in step. A row gives the
 * name, the kind of request and the path, then the result type and the body type where the call
 * has them; kinds such as `PostNoContent` list a body without a result. Each {} takes one value,
 * in path order: a role change needs the organization id and then the member id. The plan read and
 * the two idempotent billing writes are declared by hand below, so the array does not hold them.
 */
#pragma once

#include <string_view>
#include <vector>

#include "records/billing.hpp"
#include "records/organizations.hpp"
#include "records/resource_keys.hpp"
#include "endpoints/operation.hpp"
#include "endpoints/organization_bodies.hpp"

// Organizations: names and avatars, members, the member directory, the
// organization key and its rotation, invitations, plan and billing, labels, and
// the organization's door to each organization project's key.

namespace korvella::endpoints {

// clang-format off
#define KORVELLA_ORGANIZATION_ENDPOINTS(ROW)                                                                    \
  ROW(list_organizations,          Get,             "/api/orgs/",                       records::OrganizationList) \
  ROW(get_organization,            Get,             "/api/orgs/{}",                     records::Organization)     \
  ROW(create_organization,         Post,            "/api/orgs/",                       records::Organization, CreateOrganizationRequest) \
  ROW(rename_organization,         Put,             "/api/orgs/{}/name",                records::Organization, RenameOrganizationRequest) \
  ROW(set_organization_avatar,     Put,             "/api/orgs/{}/avatar",              records::Organization, SetOrganizationAvatarRequest) \
  ROW(delete_organization,         Delete,          "/api/orgs/{}")                                              \
  ROW(leave_organization,          Delete,          "/api/orgs/{}/membership")                                   \
  ROW(list_org_members,            Get,             "/api/orgs/{}/members",             records::OrganizationMemberList) \
  ROW(search_org_directory,        Get,             "/api/orgs/{}/directory?q={}",      records::OrganizationMemberList) \
  ROW(add_org_member,              Post,            "/api/orgs/{}/members",             records::OrganizationMember, AddOrgMemberRequest) \
  ROW(change_org_member_role,      Put,             "/api/orgs/{}/members/{}/role",     records::OrganizationMember, ChangeOrgMemberRoleRequest) \
  ROW(remove_org_member,           Delete,          "/api/orgs/{}/members/{}")                                   \
  ROW(list_org_key_grants,         Get,             "/api/orgs/{}/key-grants",          records::OrganizationKeyGrantList) \
  ROW(rotate_org_key,              PostNoContent,   "/api/orgs/{}/rotate-key",          RotateOrganizationKeyRequest) \
  ROW(finalize_org_key_rotation,   PostEmptyObject, "/api/orgs/{}/rotate-key/finalize")                          \
  ROW(list_org_resource_keys,      GetOrEmptyOn404, "/api/orgs/resources/{}/keys",      records::OrgResourceKeyList) \
  ROW(put_org_resource_keys,       PutNoContent,    "/api/orgs/resources/{}/keys",      PutOrgResourceKeysRequest) \
  ROW(create_org_invite,           Post,            "/api/orgs/{}/invites",             records::OrganizationInviteCreated, CreateOrgInviteRequest) \
  ROW(list_org_invites,            Get,             "/api/orgs/{}/invites",             records::OrganizationInviteList) \
  ROW(claim_org_invite,            PostEmpty,       "/api/orgs/invites/{}/claim",       records::OrganizationInviteClaimed) \
  ROW(list_claimed_org_invites,    Get,             "/api/orgs/invites/claimed-unsealed", records::OrganizationClaimedInviteList) \
  ROW(seal_org_invite,             PostNoContent,   "/api/orgs/invites/{}/seal",        SealOrgInviteRequest)       \
  ROW(revoke_org_invite,           Delete,          "/api/orgs/invites/{}")                                      \
  ROW(create_org_billing_checkout, Post,            "/api/orgs/{}/billing/checkout",    records::OrganizationBillingSession, BillingSessionRequest) \
  ROW(create_org_billing_portal,   Post,            "/api/orgs/{}/billing/portal",      records::OrganizationBillingSession, BillingSessionRequest) \
  ROW(downgrade_org_billing,       PostEmpty,       "/api/orgs/{}/billing/downgrade",   records::OrganizationBillingChange) \
  ROW(list_org_labels,             Get,             "/api/orgs/{}/labels",              std::vector<records::OrganizationLabel>) \
  ROW(create_org_label,            Post,            "/api/orgs/{}/labels",              records::OrganizationLabel, WriteOrgLabelRequest) \
  ROW(update_org_label,            Put,             "/api/orgs/{}/labels/{}",           records::OrganizationLabel, WriteOrgLabelRequest) \
  ROW(delete_org_label,            Delete,          "/api/orgs/{}/labels/{}")
// clang-format on

KORVELLA_ORGANIZATION_ENDPOINTS(KORVELLA_DECLARE_OPERATION)

inline constexpr Endpoint k_organization_endpoints[] = {
    KORVELLA_ORGANIZATION_ENDPOINTS(KORVELLA_LIST_ENDPOINT)};

// GET /api/orgs/{org_id}/plan, or with "?refresh=1" to have the service
// reconcile with the billing provider first.
[[nodiscard]] Result<records::OrganizationPlan> get_org_plan(api::TokenSession& session,
                                                             std::string_view org_id, bool refresh = false);

// The two billing writes that must not be applied twice carry the caller's
// `api::new_idempotency_key`, the same on the repeat after a refresh.
[[nodiscard]] Result<records::OrganizationBillingSeats> change_org_seats(api::TokenSession& session,
                                                                         std::string_view org_id,
                                                                         std::string_view idempotency_key,
                                                                         const ChangeSeatsRequest& body);
// No key is made or checked on the way, so the caller creates it before the first attempt. Under
// the usual idempotency rule, sending the same resume again after an unclear failure needs the old
// key, since a fresh one marks a separate write. The seat count in the body may stay unset, unlike
// in `change_org_seats`. An organization id that cannot be placed in the path comes back as an
// error in the `Result` with no request made, which is one reason the return value must not be
// dropped.
[[nodiscard]] Result<records::OrganizationBillingResume> resume_org_billing(api::TokenSession& session,
                                                                            std::string_view org_id,
                                                                            std::string_view idempotency_key,
                                                                            const ResumeBillingRequest& body);

}  // namespace korvella::endpoints
