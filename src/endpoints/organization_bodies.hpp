/*
 * Plain structs hold the fields of each organization write, and a `body_table` overload chosen by
 * `BodyTag` stands for each struct's JSON shape. The `BodyWriter` constants cover the whole
 * requests; the four item types nested inside them have a table but no writer of their own. Ids
 * that are part of a request's path are left out of its body, so a struct is complete only
 * together with its row in the endpoint list. Nothing here checks a value.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "endpoints/body_table.hpp"

// The bodies of the organization writes: names and keys travel sealed by the
// caller, roles, seats and epochs in plaintext.

namespace korvella::endpoints {

// The organization private key for one admin ("AdminSeal": granteeUserId and
// memberPublicKeyId present) or under the recovery phrase ("RecoveryWrap").
struct OrgKeyGrantItem {
  std::string kind;
  std::optional<std::string> grantee_user_id;
  std::string sealed_blob;
  std::int32_t key_epoch = 0;
  std::optional<std::string> member_public_key_id;
};

// Travels in `RotateOrganizationKeyRequest`; `id` ties the new content to an existing label.
struct ResealedLabel {
  std::string id;
  std::string encrypted_content;
};

// Has no resource id, because the path of the write names the one resource; the items of a request
// differ by epoch.
struct OrgResourceKeyItem {
  std::int32_t key_epoch = 0;
  std::string sealed_rk;
};

// One label's content for one project. Its `key_epoch` is separate from the `org_key_epoch` of the
// request that carries it, so the two numbers need not match.
struct OrgLabelProjection {
  std::string project_id;
  std::int32_t key_epoch = 0;
  std::string encrypted_content;
};

// The caller supplies `id`, as the create path has no place for one. An unset `org_key_grants` is
// a different state from an empty list.
struct CreateOrganizationRequest {
  std::string id;
  std::optional<std::string> encrypted_name;
  std::optional<std::vector<OrgKeyGrantItem>> org_key_grants;
};

struct RenameOrganizationRequest {
  std::string encrypted_name;
};

// Both keys are always sent; null clears.
struct SetOrganizationAvatarRequest {
  std::optional<std::string> color;
  std::optional<std::string> glyph;
};

// The member is named by email here, while a later role change names the member in its path.
struct AddOrgMemberRequest {
  std::string member_email;
  std::string role;  // "Admin" or "Member"
  std::optional<std::vector<OrgKeyGrantItem>> org_key_grants;
};

struct ChangeOrgMemberRoleRequest {
  std::string role;
  std::optional<std::vector<OrgKeyGrantItem>> org_key_grants;
};

// `new_grants` is a plain vector while the name and labels are optional: a rotation can leave
// those two unset, but it states its grants even when the list is empty. Finalizing is a separate
// call without fields.
struct RotateOrganizationKeyRequest {
  std::int32_t new_key_epoch = 0;
  std::vector<OrgKeyGrantItem> new_grants;
  std::optional<std::string> re_sealed_name;
  std::optional<std::vector<ResealedLabel>> re_sealed_labels;
};

struct CreateOrgInviteRequest {
  std::string member_email;
  std::string role;
  std::optional<std::string> expires_at;
};

struct SealOrgInviteRequest {
  std::optional<std::string> sealed_ok;
  std::int32_t key_epoch = 0;
  std::optional<std::string> member_public_key_id;
};

// Serves both create and update. On update the path already names the label, so `id` stays unset.
struct WriteOrgLabelRequest {
  std::string encrypted_content;
  std::int32_t org_key_epoch = 0;
  std::vector<OrgLabelProjection> projections;
  std::optional<std::string> id;  // on create only
};

struct PutOrgResourceKeysRequest {
  std::vector<OrgResourceKeyItem> items;
};

struct ChangeSeatsRequest {
  std::int32_t seats = 0;
};

// Unset seats and 0 seats are distinct here, whereas `ChangeSeatsRequest` has a number in every
// case.
struct ResumeBillingRequest {
  std::optional<std::int32_t> seats;
};

// Shared by the checkout and the portal calls.
struct BillingSessionRequest {
  std::optional<std::string> return_path;
  std::optional<std::int32_t> seats;
};

const BodyTable& body_table(BodyTag<OrgKeyGrantItem>);
const BodyTable& body_table(BodyTag<ResealedLabel>);
const BodyTable& body_table(BodyTag<OrgResourceKeyItem>);
const BodyTable& body_table(BodyTag<OrgLabelProjection>);
const BodyTable& body_table(BodyTag<CreateOrganizationRequest>);
const BodyTable& body_table(BodyTag<RenameOrganizationRequest>);
const BodyTable& body_table(BodyTag<SetOrganizationAvatarRequest>);
const BodyTable& body_table(BodyTag<AddOrgMemberRequest>);
const BodyTable& body_table(BodyTag<ChangeOrgMemberRoleRequest>);
const BodyTable& body_table(BodyTag<RotateOrganizationKeyRequest>);
const BodyTable& body_table(BodyTag<CreateOrgInviteRequest>);
const BodyTable& body_table(BodyTag<SealOrgInviteRequest>);
const BodyTable& body_table(BodyTag<WriteOrgLabelRequest>);
const BodyTable& body_table(BodyTag<PutOrgResourceKeysRequest>);
const BodyTable& body_table(BodyTag<ChangeSeatsRequest>);
const BodyTable& body_table(BodyTag<ResumeBillingRequest>);
const BodyTable& body_table(BodyTag<BillingSessionRequest>);

// `inline` gives every source file that includes this header the same object, so there is no
// duplicate definition at link time.
inline constexpr BodyWriter<CreateOrganizationRequest> json_body_create_organization_request;
inline constexpr BodyWriter<RenameOrganizationRequest> json_body_rename_organization_request;
inline constexpr BodyWriter<SetOrganizationAvatarRequest> json_body_set_organization_avatar_request;
inline constexpr BodyWriter<AddOrgMemberRequest> json_body_add_org_member_request;
inline constexpr BodyWriter<ChangeOrgMemberRoleRequest> json_body_change_org_member_role_request;
inline constexpr BodyWriter<RotateOrganizationKeyRequest> json_body_rotate_organization_key_request;
inline constexpr BodyWriter<CreateOrgInviteRequest> json_body_create_org_invite_request;
inline constexpr BodyWriter<SealOrgInviteRequest> json_body_seal_org_invite_request;
inline constexpr BodyWriter<WriteOrgLabelRequest> json_body_write_org_label_request;
inline constexpr BodyWriter<PutOrgResourceKeysRequest> json_body_put_org_resource_keys_request;
inline constexpr BodyWriter<ChangeSeatsRequest> json_body_change_seats_request;
inline constexpr BodyWriter<ResumeBillingRequest> json_body_resume_billing_request;
inline constexpr BodyWriter<BillingSessionRequest> json_body_billing_session_request;

}  // namespace korvella::endpoints
