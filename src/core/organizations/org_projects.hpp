#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "session/session.hpp"

namespace korvella::core::organizations {

// The ids of the account's projects that the organization owns, in the
// service's order.
[[nodiscard]] Result<std::vector<std::string>> org_projects(session::Session& session, std::string_view org_id);

// The member e-mails of the live grants ("pending" or "accepted") this account
// issued on the project, repeats kept, leaving out the member whose user id is
// `excluded_user_id` (the empty text excludes nobody).
[[nodiscard]] Result<std::vector<std::string>> org_project_grants(session::Session& session,
                                                                  std::string_view project_id,
                                                                  std::string_view excluded_user_id);

}  // namespace korvella::core::organizations
