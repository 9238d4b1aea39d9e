#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/type_info.hpp"

// Grants, a member's sealed copy of a grant, public-link metadata and sender
// blocks. Kinds, states and directions are the service's words, kept as sent.
namespace korvella::records {

struct ShareGrant {
  std::string id;
  std::string resource_id;
  std::string resource_kind;  // "task", "project", "calendar" (free/busy, no key)
  std::string status;         // "accepted" and "pending" are live
  std::string direction;      // "outgoing" or "incoming"
  bool can_write = false;
  bool can_comment = false;
  std::int32_t key_epoch = 0;
  std::optional<std::string> owner_user_id;
  std::optional<std::string> member_user_id;
  std::optional<std::string> member_email;  // none for link and agent grants
  std::string member_type;                  // "user" or "agent"
  std::int32_t status_version = 0;
  std::optional<std::string> owner_display_name;
  std::optional<std::string> created_at;
  std::optional<std::string> accepted_at;
};

// The grant listing. A bare JSON array is not one: the list sits under `grants`.
struct GrantList {
  std::vector<ShareGrant> grants;
};

// A member's way to the current resource key: the key and the owner-signed role,
// each sealed to the member's sharing key.
struct SealedGrant {
  std::string sealed_rk;
  std::string sealed_role;
  std::int32_t key_epoch = 0;
  std::string owner_ed25519_public_key;
};

// A public link's metadata; never its token or fragment key.
struct ShareLink {
  std::string id;
  std::string resource_id;
  std::optional<std::string> expires_at;
  std::optional<std::int32_t> max_views;
  std::int32_t view_count = 0;
  bool revoked = false;
  std::string created_at;
};

// A blocked share sender; the block never names the sender.
struct ShareBlock {
  std::string id;
  std::string created_at;
};

struct ShareBlockList {
  std::vector<ShareBlock> blocks;
};

const json::RecordTable& record_table(json::Tag<ShareGrant>);
const json::RecordTable& record_table(json::Tag<GrantList>);
const json::RecordTable& record_table(json::Tag<SealedGrant>);
const json::RecordTable& record_table(json::Tag<ShareLink>);
const json::RecordTable& record_table(json::Tag<ShareBlock>);
const json::RecordTable& record_table(json::Tag<ShareBlockList>);

std::size_t share_grant_field_from_key(std::string_view key);
std::size_t share_link_field_from_key(std::string_view key);

}  // namespace korvella::records
