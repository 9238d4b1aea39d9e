#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/try.hpp"
#include "cli/commands/org/org_commands.hpp"
#include "cli/confirmation_gate.hpp"
#include "cli/global_args.hpp"
#include "cli/key_recipient_question.hpp"
#include "cli/outcome_printer.hpp"
#include "cli/session_access.hpp"
#include "cli/write_gate.hpp"
#include "core/organizations/no_member_removal.hpp"
#include "core/organizations/org_inputs.hpp"
#include "core/organizations/org_members.hpp"
#include "core/organizations/org_removal.hpp"
#include "core/organizations/removal_leftovers.hpp"
#include "core/view/listing_printer.hpp"
#include "core/view/organization_views.hpp"

// An organization's members: the role is checked before any question or
// login, and only the demotion and the removal ask.

namespace korvella::cli {

ExitResult run_org_member_list(const GlobalArgs& globals, const OrgIdArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(const auto members, core::organizations::list_org_members(opened.session, args.id));
  std::vector<nlohmann::json> views;
  for (const auto& member : members) views.push_back(core::view::org_member_view(member));
  (void)core::view::print_list({globals.json, globals.quiet}, "member(s)", views, &core::view::org_member_line);
  return 0;
}

ExitResult run_org_member_add(const GlobalArgs& globals, const OrgMemberAddArgs& args) {
  TRY_ASSIGN(const core::organizations::OrgRole role, core::organizations::parse_org_role(args.role));
  return gated_write(globals, false, "", [&](session::Session& session, bool apply) {
    return core::organizations::add_org_member(session, args.id, args.email, role, apply);
  });
}

ExitResult run_org_member_role(const GlobalArgs& globals, const OrgMemberRoleArgs& args) {
  TRY_ASSIGN(const core::organizations::OrgRole role, core::organizations::parse_org_role(args.role));
  // The current role is unknown here, so setting member always asks.
  const std::string question =
      fmt::format("Demote {} to member? They keep the organization key they already hold \u2014 run `korvella org "
                  "rotate-key {}` to actually cut them off.",
                  args.user_id, args.id);
  return gated_write(globals, role == core::organizations::OrgRole::Member, question,
                         [&](session::Session& session, bool apply) {
                           return core::organizations::change_org_member_role(session, args.id, args.user_id, role,
                                                                              apply);
                         });
}

ExitResult run_org_member_rm(const GlobalArgs& globals, const OrgMemberRmArgs& args) {
  const std::string question = fmt::format("Remove {} from organization {}?", args.user_id, args.id);
  // The question names who receives the new project keys, read first; run
  // unattended without --yes, the command refuses before anything.
  if (!globals.dry_run) TRY(refuse_unattended(globals.yes));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  const auto confirm = [&](const core::organizations::RemovalQuestion& asked) -> Result<bool> {
    if (globals.yes) return true;
    // Someone no longer a member: what finishing their removal here deletes
    // and re-keys comes first, and the question asks for that.
    std::string asking = question;
    if (asked.no_member) {
      for (const auto& line : core::organizations::no_member_lines(*asked.no_member, args.id, args.user_id))
        print_diagnostic(line);
      if (asked.no_member->finishes())
        asking = fmt::format("Finish the removal of {} from organization {}?", args.user_id, args.id);
    }
    if (asked.recipients.empty()) {
      TRY_ASSIGN(const ConfirmDecision decision, confirm_destructive(false, globals.yes, true, asking));
      return decision == ConfirmDecision::Proceed;
    }
    return confirm_key_recipients(globals.yes,
                                  fmt::format("the new project keys of organization {}", args.id),
                                  asked.recipients, asking);
  };
  const SecretBytes dek(opened.session.dek.begin(), opened.session.dek.end());
  TRY_ASSIGN(auto outcome,
             core::organizations::remove_org_member(opened.session, dek, args.id, args.user_id,
                                                    !args.no_rotate, !globals.dry_run, confirm));
  if (!outcome) return finish_declined();
  // The report is printed whole; a project left half re-keyed, or with
  // grants of the member still live, then makes the command fail, naming it.
  const nlohmann::json& rotation = outcome->value().value("rotation", nlohmann::json::object());
  auto unfinished =
      core::organizations::unfinished_removal(rotation.value("projects", nlohmann::json()), args.user_id);
  // Someone who is no member is said to be none, with what was done instead.
  const bool no_member = outcome->kind() == core::OpOutcome::Kind::Applied &&
                         outcome->value().value("isMember", nlohmann::json(true)) == false;
  const std::string done = no_member ? core::organizations::no_member_done_line(outcome->value()) : "";
  const std::uint8_t code = print_op_outcome(globals.json, std::move(*outcome));
  if (no_member) print_diagnostic(done);
  if (unfinished) return std::unexpected(std::move(*unfinished));
  return code;
}

}  // namespace korvella::cli
