#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "endpoints/body_table.hpp"
#include "records/leaf_plan.hpp"
#include "records/login.hpp"
#include "records/resource_keys.hpp"

// The bodies of the sharing writes. Keys travel only sealed to a member or
// wrapped by the caller; roles travel signed and sealed, and beside them as the
// two plaintext flags the service enforces.

namespace korvella::endpoints {

// The plaintext flags of a share role, the form the grant, role-change and
// invitation bodies carry it in.
struct RoleFlags {
  bool can_write = false;
  bool can_comment = false;

  friend bool operator==(const RoleFlags&, const RoleFlags&) = default;
};

// "viewer", "commenter" or "editor"; none for any other text.
std::optional<RoleFlags> role_flags(std::string_view role);
// The role a claimed invitation's flags stand for: editor when it may write,
// else commenter when it may comment, else viewer.
std::string_view role_of_flags(RoleFlags flags);

// The signature is never filled: the body carries the two public keys only.
struct PublishSharingKeyRequest {
  std::string x25519_public_key;
  std::string ed25519_public_key;
  std::optional<std::string> signature;
};

// A free/busy share of a calendar: no key, no role.
struct ShareCalendarRequest {
  std::string connection_id;
  std::string member_email;
};

// An invitation whose key is sealed only once it is claimed.
struct CreateShareInviteRequest {
  std::string invitee_email;
  bool can_write = false;
  bool can_comment = false;
  std::optional<std::string> expires_at;
};

struct GrantEpochKey {
  std::int32_t key_epoch = 0;
  std::string sealed_rk;
  std::optional<std::string> member_public_key_id;
};

// A task or project grant to a person (member_email) or to one of the
// account's agents (member_agent_id); exactly one of the two is set.
struct CreateGrantRequest {
  std::optional<std::string> member_email;
  std::string sealed_rk;
  std::string sealed_role;
  std::string role_signer_public_key_id;
  std::int32_t key_epoch = 0;
  bool can_write = false;
  bool can_comment = false;
  std::optional<std::string> sealed_label;
  std::optional<std::string> member_agent_id;
  std::optional<std::string> member_public_key_id;
  std::optional<std::vector<GrantEpochKey>> epoch_keys;
};

struct ChangeGrantRoleRequest {
  std::string sealed_role;
  std::string role_signer_public_key_id;
  bool can_write = false;
  bool can_comment = false;
};

// The owner's own door to a newly minted resource key.
struct PutResourceKeyRequest {
  std::string wrapped_rk_dek;
  std::int32_t key_epoch = 0;
};

// Task keys wrapped under their project's key, each item written with all of
// its four keys.
struct PutResourceWrapsRequest {
  std::vector<records::ResourceKeyWrap> items;
};

struct PutSeriesBlobRequest {
  std::int32_t key_epoch = 0;
  std::string resource_id;
  std::string encrypted_content;
};

struct CreateShareLinkRequest {
  std::string wrapped_rk_fragment;
  std::int32_t key_epoch = 0;
  std::optional<std::string> expires_at;
  std::optional<std::int32_t> max_views;
};

struct SealShareInviteRequest {
  std::string sealed_rk;
  std::string sealed_role;
  std::string role_signer_public_key_id;
  std::int32_t key_epoch = 0;
  std::optional<std::string> member_public_key_id;
};

struct RemainingMemberKey {
  std::optional<std::string> member_email;
  std::string sealed_rk;
  std::optional<std::string> member_agent_id;
  std::optional<std::string> member_public_key_id;
};

struct SeriesBlobWrite {
  std::string recurrence_series_id;
  std::string resource_id;
  std::int32_t key_epoch = 0;
  std::string encrypted_content;
};

struct LabelProjection {
  std::string label_id;
  std::int32_t key_epoch = 0;
  std::string encrypted_content;
};

// A fresh resource key at the next epoch, for everyone who keeps access.
struct AdvanceEpochRequest {
  std::string resource_kind;  // "task" or "project", as the service names it
  std::string owner_wrapped_rk_dek;
  std::int32_t key_epoch = 0;
  std::vector<RemainingMemberKey> remaining_members;
  std::vector<SeriesBlobWrite> series_blobs;
  std::vector<LabelProjection> label_projections;
  std::optional<std::string> org_sealed_rk;
};

struct LeafMemberKey {
  std::string member_user_id;
  std::string member_type;  // "agent" or "user"
  std::string sealed_rk;
  std::optional<std::string> member_public_key_id;
  std::int32_t expected_status_version = 0;
  std::string expected_x25519_public_key;
};

// A shared task still sealed under its project's key gets a key of its own.
struct RotateProjectLeafRequest {
  std::string project_id;
  std::optional<std::string> owner_wrapped_rk_dek;  // only when this account owns the task
  std::string wrapped_child_key;
  std::int32_t parent_key_epoch = 0;
  std::int32_t child_key_epoch = 0;
  std::vector<LeafMemberKey> direct_member_keys;
  std::vector<SeriesBlobWrite> series_blobs;
  std::string operation_id;
  records::ProjectLeafSnapshot snapshot;  // as the plan gave it
};

struct ReadMaterialsRequest {
  std::vector<std::string> resource_ids;
  std::vector<std::string> wrap_parent_resource_ids;
};

const BodyTable& body_table(BodyTag<PublishSharingKeyRequest>);
const BodyTable& body_table(BodyTag<ShareCalendarRequest>);
const BodyTable& body_table(BodyTag<CreateShareInviteRequest>);
const BodyTable& body_table(BodyTag<GrantEpochKey>);
const BodyTable& body_table(BodyTag<CreateGrantRequest>);
const BodyTable& body_table(BodyTag<ChangeGrantRoleRequest>);
const BodyTable& body_table(BodyTag<PutResourceKeyRequest>);
const BodyTable& body_table(BodyTag<records::ResourceKeyWrap>);
const BodyTable& body_table(BodyTag<PutResourceWrapsRequest>);
const BodyTable& body_table(BodyTag<PutSeriesBlobRequest>);
const BodyTable& body_table(BodyTag<CreateShareLinkRequest>);
const BodyTable& body_table(BodyTag<SealShareInviteRequest>);
const BodyTable& body_table(BodyTag<RemainingMemberKey>);
const BodyTable& body_table(BodyTag<SeriesBlobWrite>);
const BodyTable& body_table(BodyTag<LabelProjection>);
const BodyTable& body_table(BodyTag<AdvanceEpochRequest>);
const BodyTable& body_table(BodyTag<LeafMemberKey>);
const BodyTable& body_table(BodyTag<records::ProjectLeafSnapshot>);
const BodyTable& body_table(BodyTag<RotateProjectLeafRequest>);
const BodyTable& body_table(BodyTag<ReadMaterialsRequest>);

inline constexpr BodyWriter<PublishSharingKeyRequest> json_body_publish_sharing_key_request;
inline constexpr BodyWriter<ShareCalendarRequest> json_body_share_calendar_request;
inline constexpr BodyWriter<CreateShareInviteRequest> json_body_create_share_invite_request;
inline constexpr BodyWriter<CreateGrantRequest> json_body_create_grant_request;
inline constexpr BodyWriter<ChangeGrantRoleRequest> json_body_change_grant_role_request;
inline constexpr BodyWriter<PutResourceKeyRequest> json_body_put_resource_key_request;
inline constexpr BodyWriter<PutResourceWrapsRequest> json_body_put_resource_wraps_request;
inline constexpr BodyWriter<PutSeriesBlobRequest> json_body_put_series_blob_request;
inline constexpr BodyWriter<CreateShareLinkRequest> json_body_create_share_link_request;
inline constexpr BodyWriter<SealShareInviteRequest> json_body_seal_share_invite_request;
inline constexpr BodyWriter<AdvanceEpochRequest> json_body_advance_epoch_request;
inline constexpr BodyWriter<RotateProjectLeafRequest> json_body_rotate_project_leaf_request;
inline constexpr BodyWriter<ReadMaterialsRequest> json_body_read_materials_request;

// The key material as the sealing layer writes it (wrappedX25519Sk null when
// absent), as the body of its PUT. Fails only when the record cannot be written.
[[nodiscard]] Result<std::string> json_body_key_material(const records::KeyMaterial& material);

}  // namespace korvella::endpoints
