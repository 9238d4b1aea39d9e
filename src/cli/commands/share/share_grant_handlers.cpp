#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/try.hpp"
#include "cli/commands/share/share_grant_commands.hpp"
#include "cli/confirmation_gate.hpp"
#include "cli/global_args.hpp"
#include "cli/key_recipient_question.hpp"
#include "cli/outcome_printer.hpp"
#include "cli/session_access.hpp"
#include "core/sharing/change_grant_role.hpp"
#include "core/sharing/epochs_after_share.hpp"
#include "core/sharing/project_door.hpp"
#include "core/sharing/revoke_grant.hpp"
#include "core/sharing/share_project.hpp"
#include "core/sharing/share_task.hpp"

// Granting a task or a project to a person or an agent, changing a grant's
// role, and revoking a grant. The previews are built from the arguments alone.

namespace korvella::cli {
namespace {

constexpr std::string_view k_task_note =
    "Seals the task's key to this grantee and re-keys the task content under it on the FIRST share; issues the "
    "owner-signed grant. Re-run without --dry-run to apply.";
constexpr std::string_view k_project_note =
    "Mints/reuses the project key RK_P, re-seals the project + section names under it, wraps each task's key "
    "under RK_P, and issues the owner-signed grant. Projects containing recurring tasks or subtasks are refused; "
    "remove or disable recurrence before sharing. Re-run without --dry-run to apply.";
constexpr std::string_view k_role_note =
    "Re-signs + re-seals the member's role in place (no re-key). Re-run without --dry-run to apply.";
constexpr std::string_view k_revoke_note =
    "Revokes the grant; for a single-RK task/project share also rotates the key. For a task, the ex-member cannot "
    "read content written after their departure; for a project, new tasks use the new key, which the ex-member "
    "never receives, while tasks that existed keep their own keys, which the ex-member may hold, so what is "
    "written on them later is kept from the ex-member only by the service's access checks. Re-run with --yes to "
    "apply.";
constexpr std::string_view k_revoke_question =
    "Revoke this share? The member loses access and (for a task/project) the key is rotated.";

// Which of the two grantee arguments was given; a blank value counts as given.
Result<core::sharing::ShareTarget::Kind> chosen_target(const std::optional<std::string>& email,
                                                       const std::optional<std::string>& agent) {
  if (email && agent) return std::unexpected(CliError::config("pass either an email OR --member-agent, not both"));
  if (!email && !agent) {
    return std::unexpected(
        CliError::config("share with whom? pass a member email, or --member-agent <id> for one of your agents"));
  }
  return email ? core::sharing::ShareTarget::Kind::member_email : core::sharing::ShareTarget::Kind::member_agent;
}

core::sharing::ShareTarget target_of(core::sharing::ShareTarget::Kind kind, const session::Session& session,
                                     const std::optional<std::string>& email, const std::optional<std::string>& agent) {
  if (kind == core::sharing::ShareTarget::Kind::member_email) return core::sharing::ShareTarget::email(*email);
  return core::sharing::ShareTarget::agent(
      *agent, core::sharing::stored_agent_secret(credential_store(), session.email, *agent));
}

template <class Args, class Share>
ExitResult run_share(const GlobalArgs& globals, const Args& args, std::string_view id_key, const std::string& id,
                     std::string_view action, std::string_view note, Share share) {
  const core::sharing::ShareRole role = share_role_of(args.role);
  TRY_ASSIGN(const auto kind, chosen_target(args.member_email, args.member_agent));
  if (globals.dry_run) {
    const std::string& grantee = args.member_email ? *args.member_email : *args.member_agent;
    return print_op_outcome(globals.json,
                            core::OpOutcome::dry_run(std::string(action), core::sharing::share_preview(
                                                                              id_key, id, role, note, kind, grantee)));
  }
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  const auto target = target_of(kind, opened.session, args.member_email, args.member_agent);
  TRY_ASSIGN(core::OpOutcome outcome, share(opened.session, id, target, role));
  // The grant is made and printed; an epoch made while the share ran makes
  // the command fail, saying what may be missing.
  auto made_meanwhile = core::sharing::epoch_made_while_sharing(opened.session, outcome.value());
  const std::uint8_t code = print_op_outcome(globals.json, std::move(outcome));
  if (made_meanwhile) return std::unexpected(std::move(*made_meanwhile));
  return code;
}

}  // namespace

ExitResult run_share_task(const GlobalArgs& globals, const ShareTaskArgs& args) {
  return run_share(globals, args, "taskId", args.task_id, "share_task", k_task_note, &core::sharing::share_task);
}

ExitResult run_share_project(const GlobalArgs& globals, const ShareProjectArgs& args) {
  return run_share(globals, args, "projectId", args.project_id, "share_project", k_project_note,
                   &core::sharing::share_project);
}

ExitResult run_share_role(const GlobalArgs& globals, const ShareRoleArgs& args) {
  const core::sharing::ShareRole role = share_role_of(args.role);
  if (globals.dry_run) {
    return print_op_outcome(globals.json,
                            core::OpOutcome::dry_run("change_grant_role", core::sharing::role_change_preview(
                                                                               args.grant_id, role, k_role_note)));
  }
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(core::OpOutcome outcome, core::sharing::change_grant_role(opened.session, args.grant_id, role));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_share_revoke(const GlobalArgs& globals, const ShareRevokeArgs& args) {
  if (globals.dry_run) {
    return print_op_outcome(globals.json, core::OpOutcome::dry_run("revoke_grant", {{"grantId", args.grant_id},
                                                                                    {"note", k_revoke_note}}));
  }
  // The question names who receives the new key, so it is asked once that is
  // known; run unattended without --yes, the command refuses before anything.
  TRY(refuse_unattended(globals.yes));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  // Before the grant is deleted; for a key advance the question names every
  // member the new key goes to.
  const auto confirm = [&](const core::sharing::RevocationQuestion& question) -> Result<bool> {
    if (!question.advances) {
      TRY_ASSIGN(const ConfirmDecision decision,
                 confirm_destructive(false, globals.yes, true, k_revoke_question));
      return decision == ConfirmDecision::Proceed;
    }
    // The members of the task's project reach it through the project's key:
    // the new key goes to them under it, or they lose the task, which is said
    // before the question, --yes or not. A door an earlier revocation lost is
    // given back only on a y typed for it: --yes does not give it.
    std::vector<std::string> also;
    std::string asked(k_revoke_question);
    if (const auto& door = question.project_door; door && door->project_epoch) {
      const std::string project = core::sharing::project_label(door->project_id, door->project_name);
      also.push_back(fmt::format("Every member of project {}, under the project's key (epoch {})", project,
                                 *door->project_epoch));
      if (door->restores) {
        if (globals.yes)
          return std::unexpected(
              core::sharing::lost_door_refusal(question.resource_id, question.new_epoch - 1, *door));
        asked += fmt::format(
            " {} {} lost its door under the key of project {} at an earlier revocation: y also puts its "
            "new key under the project's key, and the project's members read it again.",
            question.resource_kind, question.resource_id, project);
      }
    } else if (door) {
      print_diagnostic(fmt::format(
          "korvella: warning: the members of project {} will lose {} {}: they reach it through the project's "
          "key, under which only the project's owner wraps a task's key",
          core::sharing::project_label(door->project_id, door->project_name), question.resource_kind,
          question.resource_id));
    }
    return confirm_key_recipients(globals.yes,
                                  fmt::format("the new key of {} {} (epoch {})", question.resource_kind,
                                              question.resource_id, question.new_epoch),
                                  question.recipients, asked, also);
  };
  TRY_ASSIGN(auto revoked, core::sharing::revoke_grant(opened.session, args.grant_id, confirm));
  if (!revoked) return finish_declined();
  core::OpOutcome outcome = std::move(*revoked);
  // A revocation that leaves the key as it was is said on standard error too,
  // where it is seen even when the JSON goes to a file.
  const nlohmann::json& result = outcome.value();
  if (const auto advanced = result.find(core::sharing::k_key_advanced);
      advanced != result.end() && !advanced->get<bool>()) {
    print_diagnostic(fmt::format(
        "korvella: warning: access to {} {} is revoked, but its key was NOT advanced ({}): the ex-member can still "
        "read content written from now on",
        result.value("resourceKind", ""), result.value("resourceId", ""),
        result.value("keyNotAdvancedReason", "")));
  }
  return print_op_outcome(globals.json, std::move(outcome));
}

}  // namespace korvella::cli
