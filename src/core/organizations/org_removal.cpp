#include "core/organizations/org_removal.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/organizations/org_key.hpp"
#include "core/organizations/org_members.hpp"
#include "core/organizations/org_projects.hpp"
#include "core/organizations/project_rekey_rows.hpp"
#include "endpoints/organizations.hpp"
#include "session/token_session.hpp"

namespace korvella::core::organizations {
namespace {

// The removal; true when it had been done already. A run that stopped after
// the service removed the member (killed, or its answer lost) left the
// projects un-rekeyed, and its re-run meets 404: when the member list no
// longer holds the member, the re-run goes on to the re-keying it came for.
Result<bool> remove_member(session::Session& session, std::string_view org_id, std::string_view user_id) {
  session::TokenSessionOf tokens(session);
  auto removed = endpoints::remove_org_member(tokens, org_id, user_id);
  if (removed) return false;
  if (!removed.error().is_api_status(404)) return std::unexpected(std::move(removed.error()));
  TRY_ASSIGN(const auto members, list_org_members(session, org_id));
  if (std::ranges::any_of(members, [&](const auto& m) { return m.member_user_id == user_id; }))
    return std::unexpected(std::move(removed.error()));
  return true;
}

}  // namespace

Result<OpOutcome> remove_org_member(session::Session& session, ByteView dek, std::string_view org_id,
                                    std::string_view user_id, bool rotate, bool apply) {
  if (!apply) {
    return OpOutcome::dry_run("remove_org_member",
                              {{"orgId", org_id}, {"memberUserId", user_id}, {"rotateProjects", rotate}});
  }
  session::TokenSessionOf tokens(session);
  bool key_held = false;
  if (rotate) {
    TRY_ASSIGN(const records::Organization org, endpoints::get_organization(tokens, org_id));
    // Opening remembers the key in the session, where the re-keys find it;
    // failing only means this account is not the one to re-key.
    key_held = open_org_key(session, org).has_value();
  }
  TRY_ASSIGN(const bool already_removed, remove_member(session, org_id, user_id));

  nlohmann::json rotation;
  if (!rotate) {
    rotation = {{"ran", false}, {"reason", k_no_rotate_reason}};
  } else if (!key_held) {
    rotation = {{"ran", false}, {"reason", k_key_not_held_reason}};
  } else {
    TRY_ASSIGN(const auto projects, org_projects(session, org_id));
    // Read after the removal: the members who keep access to the projects.
    TRY_ASSIGN(const auto members, list_org_members(session, org_id));
    OrgMemberIds keeping = org_member_ids(members);
    if (const auto removed = keeping.find(user_id); removed != keeping.end()) keeping.erase(removed);
    ProjectRekeySweep sweep;
    for (const auto& project_id : projects) {
      sweep.add(project_id, [&]() -> Result<org_offboarding::ProjectRekeyOutcome> {
        TRY_ASSIGN(const auto emails, org_project_grants(session, project_id, keeping));
        return org_offboarding::rekey_org_project(session, dek, org_id, project_id, emails);
      }, RowStyle::removal);
    }
    rotation = {{"ran", true},
                {"projectCount", projects.size()},
                {"rotatedCount", sweep.rekeyed_count()},
                {"projects", sweep.rows()}};
  }
  nlohmann::json report = {{"orgId", org_id}, {"memberUserId", user_id}, {"removed", true},
                           {"rotation", std::move(rotation)}};
  if (already_removed) report["alreadyRemoved"] = true;
  return OpOutcome::applied(std::move(report));
}

Result<OpOutcome> leave_organization(session::Session& session, std::string_view org_id, bool apply) {
  if (!apply) return OpOutcome::dry_run("leave_org", {{"orgId", org_id}});
  session::TokenSessionOf tokens(session);
  TRY(endpoints::leave_organization(tokens, org_id));
  return OpOutcome::applied({{"orgId", org_id}, {"left", true}});
}

Result<OpOutcome> delete_organization(session::Session& session, std::string_view org_id, bool apply) {
  if (!apply) return OpOutcome::dry_run("delete_org", {{"id", org_id}});
  session::TokenSessionOf tokens(session);
  TRY(endpoints::delete_organization(tokens, org_id));
  return OpOutcome::applied({{"id", org_id}, {"deleted", true}});
}

}  // namespace korvella::core::organizations
