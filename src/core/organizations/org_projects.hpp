#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "records/sharing.hpp"
#include "session/session.hpp"

namespace korvella::core::organizations {

// The ids of the account's projects that the organization owns, in the
// service's order.
[[nodiscard]] Result<std::vector<std::string>> org_projects(session::Session& session, std::string_view org_id);

// The member e-mails of the live grants ("pending" or "accepted") this account
// issued on the project, repeats kept, leaving out the grants of
// `excluded_user_id` (the empty text leaves out nobody). Whoever the owner
// shared the project with counts, in the organization or not: a re-key that
// passed over someone would cut them off from everything written afterwards.
[[nodiscard]] Result<std::vector<std::string>> org_project_grants(session::Session& session,
                                                                  std::string_view project_id,
                                                                  std::string_view excluded_user_id);

// The same grants whole, those without an e-mail included.
[[nodiscard]] Result<std::vector<records::ShareGrant>> org_project_live_grants(
    session::Session& session, std::string_view project_id, std::string_view excluded_user_id);

// The live grants this account issued to `user_id` on any of `project_ids`,
// in listing order: what keeps a removed member on the organization's
// projects until they are deleted.
[[nodiscard]] std::vector<const records::ShareGrant*> member_project_grants(
    std::span<const records::ShareGrant> grants, std::span<const std::string> project_ids,
    std::string_view user_id);

}  // namespace korvella::core::organizations
