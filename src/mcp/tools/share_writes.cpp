/*
 * Declares the six tools that create, change, end or accept a share. Task and project shares run
 * through one template, share_resource, which is given the core operation to call; the other four
 * have handlers of their own. A handler validates its text arguments where it has such checks,
 * branches on confirm, and hands the applied call to locked_outcome. The small helpers before the
 * template translate the grantee from the argument layer's variant into the forms that the core
 * operations and the preview take.
 */
#include <nlohmann/json.hpp>
#include <variant>

#include "base/try.hpp"
#include "core/sharing/calendar_sharing.hpp"
#include "core/sharing/change_grant_role.hpp"
#include "core/sharing/epochs_after_share.hpp"
#include "core/sharing/grant_recipient.hpp"
#include "core/sharing/revoke_grant.hpp"
#include "core/sharing/share_project.hpp"
#include "core/sharing/share_responses.hpp"
#include "core/sharing/share_role.hpp"
#include "core/sharing/share_task.hpp"
#include "endpoints/request_path.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/locked_call.hpp"
#include "mcp/tools/sharing_args.hpp"

// Granting a task, a project or a calendar's free/busy view, changing a
// grant's role, revoking and accepting grants. Every preview but the
// revocation's is built from the arguments alone, before the session lock and
// without a request; the revocation's preview runs the revocation's reads to
// name who receives the next key. The applied calls run the same operations as
// the `share` commands, with their checks.

namespace korvella::mcp::tools {
namespace {

// The notes from here to k_accept_note are text for previews and steer nothing. They describe what
// the core operations do, so a change in those operations has to be matched here, or a user
// confirms on a stale description.
constexpr std::string_view k_task_note =
    "Seals the task's key to this grantee and, on the FIRST share, re-keys the task content under it; then issues "
    "the owner-signed grant.";
constexpr std::string_view k_project_note =
    "Mints/reuses the project key, re-seals the project + section names under it, wraps each task's key under it, "
    "and issues the owner-signed grant. Projects containing recurring tasks are refused.";
constexpr std::string_view k_role_note = "Re-signs + re-seals the member's role in place (no re-key).";
constexpr std::string_view k_revoke_note =
    "Revokes the grant; for a single-key task/project share also rotates the key. For a task, the ex-member cannot "
    "read content written after their departure; for a project, new tasks use the new key, which the ex-member "
    "never receives, while tasks that existed keep their own keys, which the ex-member may hold, so what is "
    "written on them later is kept from the ex-member only by the service's access checks.";
constexpr std::string_view k_accept_note = "Accepts the incoming share; the resource becomes readable on this device.";

// The grantee as the operations take it. For an agent, its secret when this
// device keeps it, so that a key the service substitutes for the agent's is
// refused before anything is sealed to it.
core::sharing::ShareTarget target_of(platform::CredentialStore& store, const session::Session& session,
                                     const mcp::ShareTarget& picked) {
  // The person case returns before the credential store is consulted, so an email share needs no
  // lookup there.
  if (const auto* person = std::get_if<MemberEmail>(&picked)) return core::sharing::ShareTarget::email(person->email);
  // std::get throws if the variant holds something else, so this line relies on MemberEmail and
  // MemberAgent being its two alternatives. The reference points into picked and stays valid while
  // the caller keeps that alive.
  const std::string& agent_id = std::get<MemberAgent>(picked).agent_id;
  // The secret is looked up by the account's email together with the agent id, which is why this
  // function needs the session and can run only once the lock has supplied one.
  return core::sharing::ShareTarget::agent(agent_id,
                                           core::sharing::stored_agent_secret(store, session.email, agent_id));
}

// Returns a view into the string held by picked, without a copy. The variant must outlive the
// view, so this may not be called on a temporary whose result is kept.
std::string_view grantee_of(const mcp::ShareTarget& picked) {
  if (const auto* person = std::get_if<MemberEmail>(&picked)) return person->email;
  return std::get<MemberAgent>(picked).agent_id;
}

// Whatever is not an email counts as an agent here. A third alternative in the variant would be
// labelled an agent without a compile error, so extend this together with target_of and
// grantee_of.
core::sharing::ShareTarget::Kind kind_of(const mcp::ShareTarget& picked) {
  return std::holds_alternative<MemberEmail>(picked) ? core::sharing::ShareTarget::Kind::member_email
                                                     : core::sharing::ShareTarget::Kind::member_agent;
}

// The shape both share tools have: the role, then the grantee, then an id
// that must stay one path segment; a preview unless confirmed.
template <class Share>
ToolResult share_resource(McpServer& server, std::string_view tool, std::string_view id_key, const std::string& id,
                          const std::string& role_text, const std::optional<std::string>& member_email,
                          const std::optional<std::string>& member_agent_id, const std::optional<bool>& confirm,
                          std::string_view note, Share share) {
  // The order of the checks decides which error is seen: a call with both an unknown role and an
  // unusable id is told about the role alone.
  const Result<core::sharing::ShareRole> role = core::sharing::parse_share_role(role_text);
  if (!role) return tool_failure(tool, role.error());
  // The result is a variant of a refusal text or a target, and the target is itself a variant of
  // person or agent. Giving neither grantee or both ends in the refusal text.
  auto picked = pick_share_target(member_email, member_agent_id);
  if (const auto* refusal = std::get_if<std::string>(&picked))
    return tool_error(std::string(tool) + " failed: " + *refusal);
  // A reference into picked, not a copy. It is used by the preview and by the lambda below, so
  // picked must stay unmodified until the function returns.
  const auto& target = std::get<mcp::ShareTarget>(picked);
  if (auto usable = endpoints::refuse_dot_segment(id); !usable) return tool_failure(tool, usable.error());
  // The preview needs just the grantee's kind and name, so target_of is left for the confirmed
  // path and the credential store is not read for a dry run. id_key is the JSON key for the id,
  // "taskId" or "projectId".
  if (!confirmed(confirm)) {
    return dry_run_tool_result(tool, core::sharing::share_preview(id_key, id, *role, note, kind_of(target),
                                                                  grantee_of(target)));
  }
  return locked_outcome(server, tool, [&](session::Session& session) -> Result<core::OpOutcome> {
    // A failed share returns from the lambda here, so the epoch check that follows runs only after
    // a grant was made. If that check finds an epoch, the outcome is rebuilt as an applied one
    // with the same JSON value and the epoch's message added.
    TRY_ASSIGN(core::OpOutcome outcome,
               share(session, id, target_of(server.credential_store(), session, target), *role));
    // An epoch made while the share ran is said beside the grant it made.
    if (auto meanwhile = core::sharing::epoch_made_while_sharing(session, outcome.value()))
      return core::OpOutcome::applied(nlohmann::json(outcome.value()), meanwhile->message());
    // With no epoch to report, the operation's own outcome goes back unchanged.
    return outcome;
  });
}

// ---- handlers ----

ToolResult share_task(McpServer& server, ShareTaskArgs args) {
  // The operation is passed as a qualified function pointer, because the bare name share_task
  // would mean this handler. It must accept the session, the id, the core target and the role, in
  // that order, and yield an OpOutcome or an error.
  return share_resource(server, "share_task", "taskId", args.task_id, args.role, args.member_email,
                        args.member_agent_id, args.confirm, k_task_note, &core::sharing::share_task);
}

ToolResult share_project(McpServer& server, ShareProjectArgs args) {
  return share_resource(server, "share_project", "projectId", args.project_id, args.role, args.member_email,
                        args.member_agent_id, args.confirm, k_project_note, &core::sharing::share_project);
}

// Does not go through share_resource, since a calendar share has neither a role to parse nor a
// choice between person and agent: the email is a plain string and is passed on as it came.
ToolResult share_calendar(McpServer& server, ShareCalendarArgs args) {
  if (!confirmed(args.confirm)) {
    return outcome_tool_result(core::sharing::share_calendar_preview(args.calendar_id, args.member_email,
                                                                     core::sharing::k_share_calendar_note));
  }
  return locked_outcome(server, "share_calendar", [&](session::Session& session) {
    return core::sharing::share_calendar(session, args.calendar_id, args.member_email);
  });
}

ToolResult change_share_role(McpServer& server, ChangeShareRoleArgs args) {
  constexpr std::string_view tool = "change_share_role";
  // The role is parsed before the branch on confirm, so a misspelt role fails in the dry run too
  // and does not first show up once the user has confirmed.
  const Result<core::sharing::ShareRole> role = core::sharing::parse_share_role(args.role);
  if (!role) return tool_failure(tool, role.error());
  if (auto usable = endpoints::refuse_dot_segment(args.grant_id); !usable) return tool_failure(tool, usable.error());
  // The preview is named after the core operation, "change_grant_role", while failures carry the
  // tool's name. The revoke and accept previews do likewise with "revoke_grant" and
  // "accept_grant"; a client that matches on these names depends on the difference.
  if (!confirmed(args.confirm))
    return dry_run_tool_result("change_grant_role", core::sharing::role_change_preview(args.grant_id, *role,
                                                                                        k_role_note));
  return locked_outcome(server, tool, [&](session::Session& session) {
    return core::sharing::change_grant_role(session, args.grant_id, *role);
  });
}

ToolResult revoke_share_grant(McpServer& server, GrantActionArgs args) {
  constexpr std::string_view tool = "revoke_share_grant";
  if (auto usable = endpoints::refuse_dot_segment(args.grant_id); !usable) return tool_failure(tool, usable.error());
  // Both branches of this handler take the session, unlike the other handlers here, so even a dry
  // run may wait for the lock or fail on a read.
  if (!confirmed(args.confirm)) {
    // The preview names who would receive the next key, which only the
    // revocation's own reads can tell: a grant the service added to the
    // roster shows here, marked first seen, before anything is confirmed.
    return locked_outcome(server, tool, [&](session::Session& session) -> Result<core::OpOutcome> {
      // If the reads fail, the error is returned in place of a preview, so no dry run appears with
      // the list of recipients left out.
      TRY_ASSIGN(const auto question, core::sharing::preview_revocation(session, args.grant_id));
      return core::OpOutcome::dry_run(
          "revoke_grant", core::sharing::revocation_preview(args.grant_id, k_revoke_note, question));
    });
  }
  return locked_outcome(server, tool, [&](session::Session& session) -> Result<core::OpOutcome> {
    // confirm: true is the answer; nothing is asked again.
    TRY_ASSIGN(auto revoked, core::sharing::revoke_grant(session, args.grant_id));
    // Takes the outcome out of what revoke_grant returned. Calling value() on an rvalue lets it be
    // moved out, and the lambda's return type then wraps it as a success.
    return std::move(revoked).value();
  });
}

ToolResult accept_share_grant(McpServer& server, GrantActionArgs args) {
  constexpr std::string_view tool = "accept_share_grant";
  if (auto usable = endpoints::refuse_dot_segment(args.grant_id); !usable) return tool_failure(tool, usable.error());
  // The two inner brace pairs each start with a string, so nlohmann::json reads them as an object
  // with the keys grantId and note, not as an array of arrays.
  if (!confirmed(args.confirm))
    return dry_run_tool_result("accept_grant", {{"grantId", args.grant_id}, {"note", k_accept_note}});
  return locked_outcome(server, tool, [&](session::Session& session) {
    return core::sharing::accept_grant(session, args.grant_id);
  });
}

}  // namespace

std::span<const ToolDecl> share_write_tools() {
  // A handler is reachable through its entry here, so a new tool needs a row as well as a
  // function. The descriptions tell the model when a call is refused or destructive and must
  // follow changes in behaviour.
  static constexpr ToolDecl tools[] = {
      tool<&share_task>(
          "share_task",
          "Share a SINGLE task (and its subtree) with a person by email, or with one of your own agents by id, as "
          "viewer | commenter | editor. On the first share the task's key is minted and its content re-keyed under "
          "it; on a later share the existing key is reused at its current epoch. A recurring task cannot be shared. "
          "Requires your account key: a scoped-agent session cannot own a resource and is refused. Granting access "
          "is consequential \u2014 returns a dry-run preview unless confirm=true."),
      tool<&share_project>(
          "share_project",
          "Share a WHOLE project with a person by email, or with one of your own agents by id, as viewer | "
          "commenter | editor. Mints/reuses the project key, re-seals the project and section names under it, and "
          "wraps each task's key under it. A project containing recurring tasks is refused (remove or disable "
          "recurrence first). Requires your account key: a scoped-agent session is refused. Returns a dry-run "
          "preview unless confirm=true."),
      tool<&share_calendar>(
          "share_calendar",
          "Share a calendar's FREE/BUSY availability (start/end/status windows only) with a person by email. This "
          "tier carries NO content key and NO role: the recipient sees when you are busy, never what a block is "
          "about. There is no agent target for calendars. Returns a dry-run preview unless confirm=true."),
      tool<&change_share_role>(
          "change_share_role",
          "Change an already-accepted member's role (viewer | commenter | editor) on a grant YOU issued. Re-signs "
          "and re-seals the role at the resource's current key epoch \u2014 no re-accept and no re-key, so the "
          "member keeps reading existing content. Only outgoing grants qualify; calendar grants have fixed caps and "
          "are refused. Returns a dry-run preview unless confirm=true."),
      tool<&revoke_share_grant>(
          "revoke_share_grant",
          "End a share by grant id. As the OWNER this cuts the member's access and then ROTATES the resource key so "
          "they cannot read anything written after their departure; as a MEMBER it means you leave the share (only "
          "the owner can rotate). A calendar free/busy grant has no key to rotate, and a resource carrying recurring "
          "content is revoked but not rotated (rotate it from the web) \u2014 the result says which happened. "
          "DESTRUCTIVE: returns a dry-run preview unless confirm=true."),
      tool<&accept_share_grant>(
          "accept_share_grant",
          "Accept an incoming share grant so the resource's ciphertext becomes fetchable and readable on this "
          "device. No crypto runs here: the resource key was already sealed to you when the owner shared. Returns "
          "a dry-run preview unless confirm=true."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
