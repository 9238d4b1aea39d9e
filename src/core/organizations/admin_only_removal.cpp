/*
 * Turns the 403 that answers a member removal into a refusal whose text names the admin command to
 * run first, filled in with the caller's own user id.
 */
#include "core/organizations/admin_only_removal.hpp"

#include <fmt/format.h>

#include "core/organizations/org_reads.hpp"
#include "core/sharing/org_door_writer.hpp"

namespace korvella::core::organizations {

CliError removal_refused(session::Session& session, std::string_view org_id, std::string_view user_id,
                         CliError cause) {
  // Only a 403 earns the promotion advice; a 404, say, goes back untouched.
  if (!cause.is_api_status(403)) return cause;
  return CliError::refused(fmt::format(
      "the service refused to remove {} from organization {} ({}), and nothing was removed: only an admin "
      "of the organization removes its members; first an admin runs {}, then this account runs the same "
      "command again",
      user_id, org_id, cause.display(), sharing::admin_role_command(org_id, caller_user_id(session))));
}

}  // namespace korvella::core::organizations
