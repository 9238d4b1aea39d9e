#include "core/organizations/org_projects.hpp"

#include "base/text.hpp"
#include "endpoints/projects.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::organizations {
namespace {

// Statuses and directions are the service's words, compared ignoring ASCII case.
bool live_outgoing(const records::ShareGrant& grant) {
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

OrgMemberIds org_member_ids(std::span<const records::OrganizationMember> members) {
  OrgMemberIds ids;
  for (const auto& member : members) ids.insert(member.member_user_id);
  return ids;
}

Result<std::vector<std::string>> org_project_grants(session::Session& session, std::string_view project_id,
                                                    const OrgMemberIds& members) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto list, endpoints::list_share_grants(tokens));
  std::vector<std::string> emails;
  for (const auto& grant : list.grants) {
    if (!live_outgoing(grant) || grant.resource_id != project_id || !grant.member_email) continue;
    if (!grant.member_user_id || !members.contains(*grant.member_user_id)) continue;
    emails.push_back(*grant.member_email);
  }
  return emails;
}

}  // namespace korvella::core::organizations
