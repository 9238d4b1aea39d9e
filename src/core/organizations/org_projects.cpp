/*
 * Finds the projects an organization owns and the live share grants this account issued on them.
 * The service's lists are fetched whole and filtered here, keeping their order. One predicate
 * decides what counts as live for both the per-project and the per-member selection, so the two
 * agree.
 */
#include "core/organizations/org_projects.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "endpoints/projects.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::organizations {
namespace {

// Statuses and directions are the service's words, compared ignoring ASCII case.
bool live_outgoing(const records::ShareGrant& grant) {
  // "Pending" and "ACCEPTED" both count once lowered; any other status, or an incoming grant, does
  // not.
  const std::string status = ascii_lowercase(grant.status);
  return ascii_lowercase(grant.direction) == "outgoing" && (status == "pending" || status == "accepted");
}

}  // namespace

Result<std::vector<std::string>> org_projects(session::Session& session, std::string_view org_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto projects, endpoints::list_projects(tokens));
  std::vector<std::string> ids;
  for (const auto& project : projects)
    if (project.org_id == org_id) ids.push_back(project.id);
  return ids;
}

// Grants without an email are dropped here, so the result can be shorter than the number of live
// grants. Callers that must see each grant use `org_project_live_grants`.
Result<std::vector<std::string>> org_project_grants(session::Session& session, std::string_view project_id,
                                                    std::string_view excluded_user_id) {
  TRY_ASSIGN(const auto grants, org_project_live_grants(session, project_id, excluded_user_id));
  std::vector<std::string> emails;
  for (const auto& grant : grants)
    if (grant.member_email) emails.push_back(*grant.member_email);
  return emails;
}

Result<std::vector<records::ShareGrant>> org_project_live_grants(session::Session& session,
                                                                 std::string_view project_id,
                                                                 std::string_view excluded_user_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(auto list, endpoints::list_share_grants(tokens));
  std::vector<records::ShareGrant> live;
  for (auto& grant : list.grants) {
    if (!live_outgoing(grant) || grant.resource_id != project_id) continue;
    // The emptiness test comes first: without it, an empty exclusion would also drop a grant whose
    // member id is empty.
    if (!excluded_user_id.empty() && grant.member_user_id == excluded_user_id) continue;
    // Moving is fine because `list` is local and the checks on this grant are already done.
    live.push_back(std::move(grant));
  }
  return live;
}

// The result points into `grants`, so the caller must keep that storage alive and unchanged while
// using it. The live test is repeated here, which lets an unfiltered listing be passed in.
std::vector<const records::ShareGrant*> member_project_grants(std::span<const records::ShareGrant> grants,
                                                              std::span<const std::string> project_ids,
                                                              std::string_view user_id) {
  std::vector<const records::ShareGrant*> found;
  for (const auto& grant : grants) {
    if (!live_outgoing(grant) || grant.member_user_id != user_id) continue;
    // One entry per matching grant: two live grants on the same project give two pointers.
    if (std::ranges::find(project_ids, grant.resource_id) != project_ids.end()) found.push_back(&grant);
  }
  return found;
}

}  // namespace korvella::core::organizations
