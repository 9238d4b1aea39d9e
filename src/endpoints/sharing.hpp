#pragma once

#include <cstdint>
#include <string_view>

#include "endpoints/operation.hpp"
#include "endpoints/project_bodies.hpp"
#include "endpoints/sharing_bodies.hpp"
#include "records/leaf_plan.hpp"
#include "records/login.hpp"
#include "records/public_keys.hpp"
#include "records/read_materials.hpp"
#include "records/resource_keys.hpp"
#include "records/share_invites.hpp"
#include "records/share_links.hpp"
#include "records/sharing.hpp"

// Sharing: grants and sender blocks, the members of a shared resource, the
// published sharing keys, resource keys by epoch with their child-key wraps,
// recurring-series blobs, shared projects and task leaf keys, links and
// invitations. Every key a body carries was sealed or wrapped by the caller,
// and every answer comes back unopened.
//
// The "kind" value of a query is the resource kind's name,
// `records::resource_kind_text` ("Task" or "Project").

namespace korvella::endpoints {

// clang-format off
#define KORVELLA_SHARING_ENDPOINTS(ROW)                                                                         \
  ROW(list_share_grants,          Get,               "/api/sharing/grants",                   records::GrantList) \
  ROW(get_sealed_grant,           GetOrAbsentOn404,  "/api/sharing/grants/{}/sealed",         records::SealedGrant) \
  ROW(create_task_grant,          Post,              "/api/sharing/tasks/{}/grants",          records::ShareGrant, CreateGrantRequest) \
  ROW(create_project_grant,       Post,              "/api/sharing/projects/{}/grants",       records::ShareGrant, CreateGrantRequest) \
  ROW(create_calendar_grant,      Post,              "/api/sharing/calendar/grants",          records::ShareGrant, ShareCalendarRequest) \
  ROW(update_grant_role,          Post,              "/api/sharing/grants/{}/role",           records::ShareGrant, ChangeGrantRoleRequest) \
  ROW(accept_share_grant,         PostEmpty,         "/api/sharing/grants/{}/accept",         records::ShareGrant) \
  ROW(delete_share_grant,         Delete,            "/api/sharing/grants/{}")                                  \
  ROW(block_grant_sender,         PostEmptyObject,   "/api/sharing/grants/{}/block")                            \
  ROW(list_share_blocks,          Get,               "/api/sharing/blocks",                   records::ShareBlockList) \
  ROW(delete_share_block,         Delete,            "/api/sharing/blocks/{}")                                  \
  ROW(list_resource_members,      GetOrEmptyOn404,   "/api/sharing/resources/{}/members?kind={}", records::ResourceMemberList) \
  ROW(get_my_sharing_key,         GetOrAbsentOn404,  "/api/sharing/keys/mine",               records::PublicKey) \
  ROW(lookup_sharing_key,         GetOrAbsentOn404,  "/api/sharing/keys/lookup?email={}",     records::PublicKey) \
  ROW(get_resource_key,           GetOrAbsentOn404,  "/api/sharing/resource-keys/{}?kind={}", records::ResourceKey) \
  ROW(list_resource_key_epochs,   GetOrEmptyOn404,   "/api/sharing/resource-keys/{}/epochs?kind={}", records::ResourceKeyEpochs) \
  ROW(get_epoch_keyring,          GetOrEmptyOn404,   "/api/sharing/resources/{}/epoch-keys?kind={}", records::EpochKeyring) \
  ROW(advance_resource_epoch,     PostNoContent,     "/api/sharing/resources/{}/advance-epoch", AdvanceEpochRequest) \
  ROW(list_resource_key_wraps,    Get,               "/api/sharing/resources/{}/wraps",       records::ResourceKeyWrapList) \
  ROW(put_resource_wraps,         PutNoContent,      "/api/sharing/resources/{}/wraps",       PutResourceWrapsRequest) \
  ROW(list_series_blobs,          GetOrEmptyOn404,   "/api/sharing/series/{}/blobs",          records::SeriesBlobList) \
  ROW(put_series_blob,            PutNoContent,      "/api/sharing/series/{}/blobs",          PutSeriesBlobRequest) \
  ROW(rekey_project,              PostNoContent,     "/api/projects/{}/rekey",                RekeyProjectRequest) \
  ROW(get_project_leaf_plan,      Get,               "/api/sharing/tasks/{}/project-leaf-plan", records::ProjectLeafPlan) \
  ROW(rotate_project_leaf,        PostNoContent,     "/api/sharing/tasks/{}/rotate-project-leaf", RotateProjectLeafRequest) \
  ROW(create_share_link,          Post,              "/api/sharing/tasks/{}/links",           records::ShareLinkCreated, CreateShareLinkRequest) \
  ROW(list_share_links,           Get,               "/api/sharing/tasks/{}/links",           records::ShareLinkList) \
  ROW(delete_share_link,          Delete,            "/api/sharing/links/{}")                                   \
  ROW(create_share_invite,        Post,              "/api/sharing/tasks/{}/invites",         records::InviteCreated, CreateShareInviteRequest) \
  ROW(claim_share_invite,         PostEmptyOrAbsentOn404, "/api/sharing/invites/{}/claim",    records::InviteClaimed) \
  ROW(list_claimed_share_invites, Get,               "/api/sharing/invites/claimed",          records::ClaimedInviteList) \
  ROW(seal_share_invite,          PostNoContent,     "/api/sharing/invites/{}/seal",          SealShareInviteRequest)
// clang-format on

KORVELLA_SHARING_ENDPOINTS(KORVELLA_DECLARE_OPERATION)

inline constexpr Endpoint k_sharing_endpoints[] = {KORVELLA_SHARING_ENDPOINTS(KORVELLA_LIST_ENDPOINT)};

// PUT /api/sharing/keys with the two public keys (standard base64) and no
// signature.
[[nodiscard]] Result<records::PublicKey> publish_sharing_key(api::TokenSession& session,
                                                             std::string_view x25519_public_key,
                                                             std::string_view ed25519_public_key);

// GET /api/account/key-material: the key material as the service holds it now.
[[nodiscard]] Result<records::KeyMaterial> get_key_material(api::TokenSession& session);

// PUT /api/account/key-material with the whole key material.
[[nodiscard]] Result<records::KeyMaterial> put_key_material(api::TokenSession& session,
                                                            const records::KeyMaterial& material);

// PUT /api/sharing/{tasks|projects}/{id}/key: the owner's wrapped copy of a
// resource key minted at its first share.
[[nodiscard]] Result<void> put_task_key(api::TokenSession& session, std::string_view task_id,
                                        std::string_view wrapped_rk_dek, std::int32_t key_epoch);
[[nodiscard]] Result<void> put_project_key(api::TokenSession& session, std::string_view project_id,
                                           std::string_view wrapped_rk_dek, std::int32_t key_epoch);

}  // namespace korvella::endpoints
