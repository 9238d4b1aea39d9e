/*
 * Refuses an advance of an organization project's key when this account is no admin of that
 * organization. The checks run one after another and stop at the first that settles the matter:
 * the resource kind, the project's organization keys, its organization, then this account's id and
 * role in the member list. A failed read is returned as its own error, so it never passes for
 * permission. The refusal carries the command an admin has to run.
 */
#include "core/sharing/org_door_writer.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.hpp"
#include "base/try.hpp"
#include "endpoints/organizations.hpp"
#include "endpoints/projects.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {

std::string admin_role_command(std::string_view org_id, const std::optional<std::string>& user_id) {
  // Without an id the command cannot be complete, so the other text says what to add to it.
  if (user_id) return fmt::format("`korvella org member role --role admin {} {}`", org_id, *user_id);
  return fmt::format("`korvella org member role --role admin {}` and this account's user id", org_id);
}

Result<void> refuse_advance_unless_org_admin(session::Session& session, std::string_view resource_kind,
                                             std::string_view resource_id) {
  if (resource_kind != "project") return {};
  session::TokenSessionOf tokens(session);
  // Only an organization project has a door; asked first, so that a personal
  // project costs this one read.
  TRY_ASSIGN(const auto doors, endpoints::list_org_resource_keys(tokens, resource_id));
  if (doors.keys.empty()) return {};
  TRY_ASSIGN(const auto projects, endpoints::list_projects(tokens));
  const auto project = std::ranges::find(projects, resource_id, &records::Project::id);
  if (project == projects.end() || !project->org_id) return {};
  const std::string& org_id = *project->org_id;
  TRY_ASSIGN(const auto mine, endpoints::get_my_sharing_key(tokens));
  TRY_ASSIGN(const auto members, endpoints::list_org_members(tokens, org_id));
  std::optional<std::string> me;
  if (mine) me = mine->user_id;
  // When the service returns no sharing key there is no id to look for, and the account counts as
  // no admin; the role matches in any letter case.
  const bool admin =
      me && std::ranges::any_of(members.members, [&](const records::OrganizationMember& member) {
        return member.member_user_id == *me && ascii_lowercase(member.role) == "admin";
      });
  if (admin) return {};
  return std::unexpected(CliError::refused(fmt::format(
      "project {} belongs to organization {}, of which this account is no admin: an advance of the "
      "project's key takes the organization's door to the new key along, which only an admin may write; "
      "first an admin runs {}, then this account runs the same command again",
      resource_id, org_id, admin_role_command(org_id, me))));
}

}  // namespace korvella::core::sharing
