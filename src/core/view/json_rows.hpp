#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "crypto/resource_keyring.hpp"
#include "records/agents.hpp"
#include "records/comments.hpp"
#include "records/organizations.hpp"
#include "records/share_invites.hpp"
#include "records/share_links.hpp"
#include "records/sharing.hpp"
#include "records/task_rows.hpp"

namespace korvella::core::view {

// Plain JSON rows of records that need no full view. A list builder keeps the
// order and the length of its input; rows carry no markers.

nlohmann::json resource_member_rows(std::span<const records::ResourceMember> members);
nlohmann::json id_created_at_rows(std::span<const records::ShareBlock> blocks);
nlohmann::json id_created_at_rows(std::span<const records::AgentTokenSummary> tokens);
// Titles opened with the caller's key under "task", then "series"; null when none opens.
nlohmann::json subtask_rows(std::span<const records::TaskSummary> subtasks, ByteView key);
nlohmann::json share_link_rows(std::span<const records::ShareLink> links);
// Titles opened with `key` under the row's own "task" binding only.
nlohmann::json task_title_rows(std::span<const records::ShareLinkContentRow> rows, ByteView key);
nlohmann::json claimed_invite_rows(std::span<const records::ClaimedInvite> invites);
nlohmann::json org_claimed_invite_rows(std::span<const records::OrganizationClaimedInvite> invites);
nlohmann::json org_invite_rows(std::span<const records::OrganizationInvite> invites);

nlohmann::json org_member_view(const records::OrganizationMember& member);
// A comment with the body the caller opened (or sealed); null without one.
nlohmann::json comment_view(const records::Comment& comment, std::optional<std::string_view> body);

// An uploaded attachment, from the values the upload knows.
struct AttachmentValues {
  std::string id;
  std::string task_id;
  std::string file_name;
  std::optional<std::string> content_type;
  std::optional<std::int64_t> size_bytes;
  std::optional<std::string> created_at;
};
nlohmann::json attachment_view(const AttachmentValues& attachment);

enum class ShareRole { viewer, commenter, editor };
std::string_view share_role_name(ShareRole role);

// Who a grant went to: an agent (by id) or a person.
struct GrantMember {
  std::optional<std::string> agent_id;  // none for a person
};

// The result object of a created grant; `task_wraps` only for a project grant.
nlohmann::json share_grant_view(const records::ShareGrant& grant, ShareRole role, std::uint8_t key_epoch,
                                const GrantMember& member, std::optional<std::uint64_t> task_wraps);

// A comment's body: each key ring in turn (a ring without keys is skipped),
// then, when allowed, the account data key; nothing when none opens it.
std::optional<SecretString> open_comment_content(ByteView account_key, const records::Comment& comment,
                                                 std::span<const crypto::ResourceKeyring> keyrings,
                                                 bool allow_account_key);

// Gives every text an entry with an empty list, emptying one that was there.
template <class T>
void seed_map_with_keys(std::span<const std::string> texts, std::map<std::string, std::vector<T>>& map) {
  for (const auto& text : texts) map.insert_or_assign(text, std::vector<T>{});
}

}  // namespace korvella::core::view
