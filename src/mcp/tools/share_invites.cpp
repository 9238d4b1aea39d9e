/*
 * Covers the owner's side of inviting someone who has no account to a task.
 * create_task_share_invite files the invitation, list_claimed_share_invites shows those that have
 * been claimed, and seal_claimed_share_invite grants access to the claimer. They are meant to be
 * used in that order, with the invitee's claim falling between the first two. Both changing tools
 * validate their input and answer a dry run without taking the session.
 */
#include <nlohmann/json.hpp>
#include <string>

#include "base/try.hpp"
#include "core/sharing/share_invites.hpp"
#include "core/sharing/share_listings.hpp"
#include "core/sharing/share_role.hpp"
#include "core/sharing/web_origin.hpp"
#include "endpoints/request_path.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/locked_call.hpp"
#include "mcp/tools/sharing_args.hpp"

// Deferred invitations of a task for people without an account: filed with
// an address and a role, claimed by the invitee with the token, then sealed
// to the claimer's key by the owner.

namespace korvella::mcp::tools {
namespace {

// Role, task id and origin are checked in that order, and the first failure is the one reported.
// As this happens ahead of the confirm check, a preview fails on the same bad input as the real
// call.
ToolResult create_task_share_invite(McpServer& server, CreateTaskShareInviteArgs args) {
  constexpr std::string_view name = "create_task_share_invite";
  Result<core::sharing::ShareRole> role = core::sharing::parse_share_role(args.role);
  if (!role) return tool_failure(name, role.error());
  if (auto checked = endpoints::refuse_dot_segment(args.task_id); !checked) return tool_failure(name, checked.error());
  // The claim address carries the token that opens the invitation: it must
  // not travel over plain http to another machine.
  Result<std::string> origin = core::sharing::share_web_origin(args.origin);
  if (!origin) return tool_failure(name, origin.error());
  // One const input feeds both the preview and the real call, so the two cannot describe different
  // invitations. task_id is moved here, which is why its check has to stand above this line;
  // args.confirm is not moved and can still be read below.
  const core::sharing::InviteInput input{.task_id = std::move(args.task_id),
                                         .invitee_email = std::move(args.invitee_email),
                                         .role = *role,
                                         .expires_at = std::move(args.expires_at),
                                         .origin = std::move(*origin)};
  if (!confirmed(args.confirm))
    return outcome_tool_result(core::sharing::create_invite_preview(input, core::sharing::k_create_invite_note));
  return locked_outcome(server, name, [&](session::Session& session) {
    return core::sharing::create_invite(session, input);
  });
}

// Shows claimed invitations that still wait for the owner. The inviteId in a row is what
// seal_claimed_share_invite takes as its argument.
ToolResult list_claimed_share_invites(McpServer& server) {
  return locked_value(server, "list_claimed_share_invites", [](session::Session& session) -> Result<nlohmann::json> {
    TRY_ASSIGN(nlohmann::json invites, core::sharing::list_claimed_invite_rows(session));
    // Taken before the rows are moved into the result object.
    const std::size_t count = invites.size();
    return nlohmann::json{{"claimedInvites", std::move(invites)}, {"count", count}};
  });
}

// Needs an invitation that has already been claimed, since the key to seal to belongs to the
// claimer. The preview knows just the invite id and does not look the claimer up.
ToolResult seal_claimed_share_invite(McpServer& server, SealClaimedShareInviteArgs args) {
  constexpr std::string_view name = "seal_claimed_share_invite";
  if (auto checked = endpoints::refuse_dot_segment(args.invite_id); !checked) return tool_failure(name, checked.error());
  if (!confirmed(args.confirm))
    return outcome_tool_result(core::sharing::seal_invite_preview(args.invite_id, core::sharing::k_seal_invite_note));
  // Finding the claimer and sealing to it happen under one hold of the
  // session, so nothing else runs between the two.
  return locked_outcome(server, name, [&](session::Session& session) -> Result<core::OpOutcome> {
    // If no target can be determined, the macro returns the error from the lambda and nothing is
    // sealed. The target is used at once and not kept for a later call.
    TRY_ASSIGN(const core::sharing::InviteSealTarget target,
               core::sharing::invite_seal_target(session, args.invite_id));
    return core::sharing::seal_invite(session, target);
  });
}

}  // namespace

// The array is static, so the returned span stays valid.
std::span<const ToolDecl> share_invite_tools() {
  static constexpr ToolDecl tools[] = {
      tool<&create_task_share_invite>(
          "create_task_share_invite",
          "Invite someone who has no Korvella account yet to an already-shared task. Stores ONLY their email and "
          "a claim token \u2014 no key is wrapped, so nothing is decryptable until they sign up, claim the invite, "
          "and you finish it with seal_claimed_share_invite. Returns the claim URL to send them. Returns a dry-run "
          "preview unless confirm=true."),
      tool<&list_claimed_share_invites>(
          "list_claimed_share_invites",
          "List the deferred invites that an invitee has already claimed but that still await the owner's seal "
          "\u2014 until sealed, the claimer cannot decrypt anything. Feed each inviteId to "
          "seal_claimed_share_invite to finish the handshake."),
      tool<&seal_claimed_share_invite>(
          "seal_claimed_share_invite",
          "Finish a claimed invite: seal the resource key and the owner-signed role to the claimer's "
          "now-published key, which is what actually gives them access. Requires your account key (a "
          "scoped-agent session cannot sign owner grants). Returns a dry-run preview unless confirm=true."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
