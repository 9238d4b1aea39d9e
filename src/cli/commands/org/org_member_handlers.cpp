#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "base/try.hpp"
#include "cli/commands/org/org_commands.hpp"
#include "cli/write_gate.hpp"
#include "cli/global_args.hpp"
#include "cli/session_access.hpp"
#include "core/organizations/org_inputs.hpp"
#include "core/organizations/org_members.hpp"
#include "core/organizations/org_removal.hpp"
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
  return gated_write(globals, true, fmt::format("Remove {} from organization {}?", args.user_id, args.id),
                         [&](session::Session& session, bool apply) {
                           const SecretBytes dek(session.dek.begin(), session.dek.end());
                           return core::organizations::remove_org_member(session, dek, args.id, args.user_id,
                                                                         !args.no_rotate, apply);
                         });
}

}  // namespace korvella::cli
