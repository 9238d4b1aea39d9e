/*
 * Describes to the JSON layer how the argument records of the sharing tools are read. The
 * record_table overloads are told apart by their Tag parameter; each ties JSON names to struct
 * members through member pointers, adds the text shown for them, and returns a reference to a
 * function-local static table. No value is judged here: whether a role, id, instant or origin is
 * usable is left to the tools.
 */
#include "mcp/tools/sharing_args.hpp"

#include "mcp/tools/confirm_text.hpp"

namespace korvella::mcp::tools {
namespace {

// Shared by the task and project records so that both state the either-or rule in the same words.
// The text only informs the caller; the tables accept both fields or neither, and
// pick_share_target does the refusing.
constexpr std::string_view k_member_email_text =
    "Share with a PERSON by email. Pass this OR member_agent_id, never both.";
constexpr std::string_view k_member_agent_text =
    "Share with one of YOUR OWN agents by agent id. Pass this OR member_email, never both.";

}  // namespace

// The Tag argument carries no data and merely selects the overload. The table is static because a
// reference to it is returned and must stay valid after the call.
const json::RecordTable& record_table(json::Tag<ResourceMembersArgs>) {
  using A = ResourceMembersArgs;
  // resource_kind is described as two exact words, yet the handler also takes other letter case
  // and surrounding white space, so the text is narrower than what is accepted.
  static constexpr json::FieldSpec fields[] = {
      arg<&A::resource_kind>("resource_kind", "The resource kind: `task` or `project`."),
      arg<&A::resource_id>("resource_id", "The task id or project id."),
  };
  static constexpr json::RecordTable table{"ResourceMembersArgs", fields, "Arguments for `list_resource_members`."};
  return table;
}

const json::RecordTable& record_table(json::Tag<ListTaskShareLinksArgs>) {
  using A = ListTaskShareLinksArgs;
  // A listing changes nothing, so this record has no confirm field.
  static constexpr json::FieldSpec fields[] = {
      arg<&A::task_id>("task_id", "The task id whose public links should be listed."),
  };
  static constexpr json::RecordTable table{"ListTaskShareLinksArgs", fields,
                                           "Arguments for `list_task_share_links`."};
  return table;
}

const json::RecordTable& record_table(json::Tag<ShareTaskArgs>) {
  using A = ShareTaskArgs;
  // Both grantee fields are optional in the struct, which lets the handler tell an absent one from
  // an empty one. The role stays text here, and parse_share_role turns it into a value.
  static constexpr json::FieldSpec fields[] = {
      arg<&A::task_id>("task_id", "The task id to share (the task and its subtree must be non-recurring)."),
      arg<&A::member_email>("member_email", k_member_email_text),
      arg<&A::member_agent_id>("member_agent_id", k_member_agent_text),
      arg<&A::role>("role",
                    "The role to grant: `viewer` (read), `commenter` (read + comment), or `editor`\n"
                    "(read + comment + edit)."),
      arg<&A::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"ShareTaskArgs", fields, "Arguments for `share_task`."};
  return table;
}

const json::RecordTable& record_table(json::Tag<ShareProjectArgs>) {
  using A = ShareProjectArgs;
  // Apart from the id this mirrors ShareTaskArgs. Both records feed share_resource, so the types
  // of the grantee, role and confirm fields must stay the same in the two structs.
  static constexpr json::FieldSpec fields[] = {
      arg<&A::project_id>("project_id", "The project id to share (a project holding recurring tasks is refused)."),
      arg<&A::member_email>("member_email", k_member_email_text),
      arg<&A::member_agent_id>("member_agent_id", k_member_agent_text),
      arg<&A::role>("role", "The role to grant: `viewer`, `commenter`, or `editor`."),
      arg<&A::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"ShareProjectArgs", fields, "Arguments for `share_project`."};
  return table;
}

const json::RecordTable& record_table(json::Tag<ShareCalendarArgs>) {
  using A = ShareCalendarArgs;
  // The email has its own text here because the shared one mentions member_agent_id, a field this
  // record lacks. It is also a plain string and not an optional, there being no other way to name
  // the recipient.
  static constexpr json::FieldSpec fields[] = {
      arg<&A::calendar_id>("calendar_id", "The calendar id whose free/busy availability is shared."),
      arg<&A::member_email>("member_email",
                            "The person's email. Calendars have no agent target and no role (free/busy has fixed "
                            "caps)."),
      arg<&A::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"ShareCalendarArgs", fields,
                                           "Arguments for `share_calendar` (free/busy tier only)."};
  return table;
}

const json::RecordTable& record_table(json::Tag<ChangeShareRoleArgs>) {
  using A = ChangeShareRoleArgs;
  // The grant is named by its id alone, so neither the resource nor the member is repeated; a
  // caller has to list the grants first to learn the id.
  static constexpr json::FieldSpec fields[] = {
      arg<&A::grant_id>("grant_id", "The grant id (from `list_share_grants`). It must be one of YOUR OUTGOING grants."),
      arg<&A::role>("role", "The new role: `viewer`, `commenter`, or `editor`."),
      arg<&A::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"ChangeShareRoleArgs", fields, "Arguments for `change_share_role`."};
  return table;
}

const json::RecordTable& record_table(json::Tag<GrantActionArgs>) {
  using A = GrantActionArgs;
  // Several tools read this one record, so a field added for one of them shows up in the arguments
  // of the others too.
  static constexpr json::FieldSpec fields[] = {
      arg<&A::grant_id>("grant_id", "The grant id (from `list_share_grants`)."),
      arg<&A::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{
      "GrantActionArgs", fields, "Arguments for `revoke_share_grant` / `accept_share_grant` / `block_share_sender`."};
  return table;
}

const json::RecordTable& record_table(json::Tag<UnblockShareSenderArgs>) {
  using A = UnblockShareSenderArgs;
  // Takes the id of the block, where the other records of this kind take a grant, link or invite
  // id; the text warns against passing a sender id in its place.
  static constexpr json::FieldSpec fields[] = {
      arg<&A::block_id>("block_id",
                        "The BLOCK id (from `list_share_blocks`), not a sender id \u2014 a blocked sender is never "
                        "named."),
      arg<&A::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"UnblockShareSenderArgs", fields, "Arguments for `unblock_share_sender`."};
  return table;
}

const json::RecordTable& record_table(json::Tag<CreateTaskShareLinkArgs>) {
  using A = CreateTaskShareLinkArgs;
  // expires_at and origin are read as text and max_views as a 32-bit integer, and an absent one
  // stays an empty optional. create_task_share_link checks the origin even for a dry run, while
  // the expiry and the cap are passed on to the core code as they are.
  static constexpr json::FieldSpec fields[] = {
      arg<&A::task_id>("task_id",
                       "The task id. It must ALREADY be shared (its resource key must exist); no key is minted here."),
      arg<&A::expires_at>("expires_at", "Optional expiry (ISO-8601 instant, e.g. `2026-08-01T12:00:00Z`)."),
      arg<&A::max_views>("max_views", "Optional view cap; the link 404s once exceeded."),
      arg<&A::origin>("origin", "Optional web app origin for the returned URL (defaults to the public Korvella app)."),
      arg<&A::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"CreateTaskShareLinkArgs", fields,
                                           "Arguments for `create_task_share_link`."};
  return table;
}

const json::RecordTable& record_table(json::Tag<RevokeTaskShareLinkArgs>) {
  using A = RevokeTaskShareLinkArgs;
  // The link id is enough to revoke; the task it belongs to is not asked for.
  static constexpr json::FieldSpec fields[] = {
      arg<&A::link_id>("link_id", "The link id (from `list_task_share_links`)."),
      arg<&A::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"RevokeTaskShareLinkArgs", fields,
                                           "Arguments for `revoke_task_share_link`."};
  return table;
}

const json::RecordTable& record_table(json::Tag<CreateTaskShareInviteArgs>) {
  using A = CreateTaskShareInviteArgs;
  // The grantee is a plain email with no agent alternative, so the either-or texts used by the
  // share records do not apply. Expiry and origin are optional, as they are for a link.
  static constexpr json::FieldSpec fields[] = {
      arg<&A::task_id>("task_id", "The task id to invite onto (it must be non-recurring)."),
      arg<&A::invitee_email>("invitee_email", "The invitee's email. They do not need a Korvella account yet."),
      arg<&A::role>("role", "The role they get once the invite is sealed: `viewer`, `commenter`, or `editor`."),
      arg<&A::expires_at>("expires_at", "Optional expiry (ISO-8601 instant)."),
      arg<&A::origin>("origin", "Optional web app origin for the returned claim URL."),
      arg<&A::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"CreateTaskShareInviteArgs", fields,
                                           "Arguments for `create_task_share_invite`."};
  return table;
}

const json::RecordTable& record_table(json::Tag<SealClaimedShareInviteArgs>) {
  using A = SealClaimedShareInviteArgs;
  // Neither role nor email is taken again at this step: the invite id stands for what was settled
  // when the invite was made.
  static constexpr json::FieldSpec fields[] = {
      arg<&A::invite_id>("invite_id", "The invite id (from `list_claimed_share_invites`)."),
      arg<&A::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"SealClaimedShareInviteArgs", fields,
                                           "Arguments for `seal_claimed_share_invite`."};
  return table;
}

}  // namespace korvella::mcp::tools
