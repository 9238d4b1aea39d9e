#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "records/organizations.hpp"
#include "session/session.hpp"

namespace korvella::core::organizations {

// The ids of the account's projects that the organization owns, in the
// service's order.
[[nodiscard]] Result<std::vector<std::string>> org_projects(session::Session& session, std::string_view org_id);

// The user ids of the organization's members as listed: whoever is in it now.
using OrgMemberIds = std::set<std::string, std::less<>>;
[[nodiscard]] OrgMemberIds org_member_ids(std::span<const records::OrganizationMember> members);

// The member e-mails of the live grants ("pending" or "accepted") this account
// issued on the project, repeats kept, to a user in `members`. The service
// keeps a removed member's project grants live, so a grant alone does not mean
// its holder is still in the organization: a re-key that sealed to every grant
// would hand the new key to someone already removed.
[[nodiscard]] Result<std::vector<std::string>> org_project_grants(session::Session& session,
                                                                  std::string_view project_id,
                                                                  const OrgMemberIds& members);

}  // namespace korvella::core::organizations
