#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"
#include "mcp/tool_args.hpp"

// The argument records of the sharing tools, declared once for every file
// that declares a sharing tool. Roles, resource kinds, instants, origins and
// ids travel as plain text: the tools interpret them and refuse what they
// cannot use.
namespace korvella::mcp::tools {

struct ResourceMembersArgs {
  std::string resource_kind;
  std::string resource_id;
};
const json::RecordTable& record_table(json::Tag<ResourceMembersArgs>);

struct ListTaskShareLinksArgs {
  std::string task_id;
};
const json::RecordTable& record_table(json::Tag<ListTaskShareLinksArgs>);

// Exactly one of member_email and member_agent_id names the grantee; the
// record reads neither and both, and the tool refuses them.
struct ShareTaskArgs {
  std::string task_id;
  std::optional<std::string> member_email;
  std::optional<std::string> member_agent_id;
  std::string role;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<ShareTaskArgs>);

struct ShareProjectArgs {
  std::string project_id;
  std::optional<std::string> member_email;
  std::optional<std::string> member_agent_id;
  std::string role;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<ShareProjectArgs>);

// A calendar is shared with a person only, at the free/busy tier.
struct ShareCalendarArgs {
  std::string calendar_id;
  std::string member_email;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<ShareCalendarArgs>);

struct ChangeShareRoleArgs {
  std::string grant_id;
  std::string role;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<ChangeShareRoleArgs>);

// revoke_share_grant, accept_share_grant and block_share_sender.
struct GrantActionArgs {
  std::string grant_id;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<GrantActionArgs>);

struct UnblockShareSenderArgs {
  std::string block_id;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<UnblockShareSenderArgs>);

struct CreateTaskShareLinkArgs {
  std::string task_id;
  std::optional<std::string> expires_at;
  std::optional<std::int32_t> max_views;
  std::optional<std::string> origin;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<CreateTaskShareLinkArgs>);

struct RevokeTaskShareLinkArgs {
  std::string link_id;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<RevokeTaskShareLinkArgs>);

struct CreateTaskShareInviteArgs {
  std::string task_id;
  std::string invitee_email;
  std::string role;
  std::optional<std::string> expires_at;
  std::optional<std::string> origin;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<CreateTaskShareInviteArgs>);

struct SealClaimedShareInviteArgs {
  std::string invite_id;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<SealClaimedShareInviteArgs>);

}  // namespace korvella::mcp::tools
