#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/secret.hpp"
#include "records/share_invites.hpp"
#include "records/share_links.hpp"
#include "records/sharing.hpp"

namespace korvella::core::view {

// Views and rows of grants, members, sender blocks, links and invites. A list
// builder keeps the order and the length of its input; rows carry no markers.

nlohmann::json resource_member_rows(std::span<const records::ResourceMember> members);
nlohmann::json id_created_at_rows(std::span<const records::ShareBlock> blocks);
nlohmann::json share_link_rows(std::span<const records::ShareLink> links);
// Titles opened with `key` under the row's own "task" binding only.
nlohmann::json task_title_rows(std::span<const records::ShareLinkContentRow> rows, ByteView key);
nlohmann::json claimed_invite_rows(std::span<const records::ClaimedInvite> invites);
// One row of the grant listing; `decryptable` is none for a grant without a
// content key (a calendar's free/busy share).
nlohmann::json grant_row(const records::ShareGrant& grant, std::optional<bool> decryptable);

enum class ShareRole { viewer, commenter, editor };
std::string_view share_role_name(ShareRole role);
// The role the service's two flags stand for: editor when it may write, else
// commenter when it may comment, else viewer.
ShareRole role_of_flags(bool can_write, bool can_comment);

// Who a grant went to: an agent (by id) or a person.
struct GrantMember {
  std::optional<std::string> agent_id;  // none for a person
};

// The result object of a created grant; `task_wraps` only for a project grant.
nlohmann::json share_grant_view(const records::ShareGrant& grant, ShareRole role, std::uint8_t key_epoch,
                                const GrantMember& member, std::optional<std::uint64_t> task_wraps);

}  // namespace korvella::core::view
