#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/type_info.hpp"

// Organizations, their members, invitations, key grants and label catalogue.
// Roles, statuses and grant kinds are the service's words, kept as sent.
namespace korvella::records {

struct Organization {
  std::string id;
  std::string owner_user_id;
  std::optional<std::string> encrypted_name;  // sealed under the organization content key
  std::int32_t current_org_key_epoch = 0;     // sealing refuses one outside 0..255
  std::optional<std::string> avatar_color;
  std::optional<std::string> avatar_glyph;
  std::optional<std::string> created_at;
};

struct OrganizationList {
  std::vector<Organization> orgs;
};

struct OrganizationMember {
  std::string member_user_id;
  std::string display_name;
  std::string role;  // "Admin" or "Member"
  std::string status;
  // None when the member has published no sharing key: the organization key
  // cannot be sealed to them.
  std::optional<std::string> x25519_public_key;
  std::optional<std::string> x25519_public_key_id;
};

struct OrganizationMemberList {
  std::vector<OrganizationMember> members;
};

struct OrganizationInvite {
  std::string invite_id;
  std::string role;
  bool claimed = false;
  std::optional<std::string> created_at;
  std::optional<std::string> expires_at;  // none: no expiry
};

struct OrganizationInviteList {
  std::vector<OrganizationInvite> invites;
};

// A claimed invitation waiting for an admin to seal the organization key to
// the claimer; the listing spans organizations, so each names its own.
struct OrganizationClaimedInvite {
  std::string invite_id;
  std::string org_id;
  std::string claimed_by_user_id;
  std::string claimed_by_x25519_public_key;
  std::string claimed_by_public_key_id;
  std::string role;
};

struct OrganizationClaimedInviteList {
  std::vector<OrganizationClaimedInvite> invites;
};

struct OrganizationInviteClaimed {
  std::string org_id;
};

struct OrganizationInviteCreated {
  std::string invite_id;
};

inline constexpr std::string_view k_admin_seal_grant = "AdminSeal";
inline constexpr std::string_view k_recovery_wrap_grant = "RecoveryWrap";

// The organization private key sealed to an admin ("AdminSeal") or wrapped
// under the recovery phrase ("RecoveryWrap"); other kinds are kept but never used.
struct OrganizationKeyGrant {
  std::string kind;
  std::optional<std::string> grantee_user_id;
  std::string sealed_blob;
  std::int32_t key_epoch = 0;
};

struct OrganizationKeyGrantList {
  std::vector<OrganizationKeyGrant> grants;
};

struct OrganizationLabel {
  std::string id;
  std::string org_id;
  std::int32_t org_key_epoch = 0;  // the label operations refuse one outside 0..255
  std::optional<std::string> encrypted_content;
  std::int32_t task_count = 0;
  std::int32_t projection_count = 0;
};

const json::RecordTable& record_table(json::Tag<Organization>);
const json::RecordTable& record_table(json::Tag<OrganizationList>);
const json::RecordTable& record_table(json::Tag<OrganizationMember>);
const json::RecordTable& record_table(json::Tag<OrganizationMemberList>);
const json::RecordTable& record_table(json::Tag<OrganizationInvite>);
const json::RecordTable& record_table(json::Tag<OrganizationInviteList>);
const json::RecordTable& record_table(json::Tag<OrganizationClaimedInvite>);
const json::RecordTable& record_table(json::Tag<OrganizationClaimedInviteList>);
const json::RecordTable& record_table(json::Tag<OrganizationInviteClaimed>);
const json::RecordTable& record_table(json::Tag<OrganizationInviteCreated>);
const json::RecordTable& record_table(json::Tag<OrganizationKeyGrant>);
const json::RecordTable& record_table(json::Tag<OrganizationKeyGrantList>);
const json::RecordTable& record_table(json::Tag<OrganizationLabel>);

std::size_t organization_field_from_key(std::string_view key);

}  // namespace korvella::records
