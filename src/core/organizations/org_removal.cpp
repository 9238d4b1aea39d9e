#include "core/organizations/org_removal.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/organizations/org_key.hpp"
#include "core/organizations/org_members.hpp"
#include "core/organizations/org_projects.hpp"
#include "core/organizations/project_rekey_rows.hpp"
#include "core/trust/trust_files.hpp"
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

Result<std::optional<OpOutcome>> remove_org_member(session::Session& session, ByteView dek,
                                                   std::string_view org_id, std::string_view user_id,
                                                   bool rotate, bool apply,
                                                   const ConfirmKeyRecipients& confirm) {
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
  // Who receives the new project keys is read, and asked about, before the
  // removal: the members who keep access, the removed one left out.
  std::optional<OrgRekeyRoster> roster;
  trust::TrustState trust(session);
  if (rotate && key_held) {
    TRY(trust::require_trust_folder(session, "the key epochs it advances"));
    TRY_ASSIGN(const auto projects, org_projects(session, org_id));
    TRY_ASSIGN(const auto members, list_org_members(session, org_id));
    OrgMemberIds keeping = org_member_ids(members);
    if (const auto removed = keeping.find(user_id); removed != keeping.end()) keeping.erase(removed);
    TRY_ASSIGN(roster, plan_org_rekeys(session, trust, projects, keeping));
  }
  if (confirm) {
    TRY_ASSIGN(const bool go_on,
               confirm(roster ? std::span(roster->recipients) : std::span<const sharing::KeyRecipient>()));
    if (!go_on) return std::optional<OpOutcome>();
  }
  TRY(trust.commit());
  TRY_ASSIGN(const bool already_removed, remove_member(session, org_id, user_id));

  nlohmann::json rotation;
  if (!rotate) {
    rotation = {{"ran", false}, {"reason", k_no_rotate_reason}};
  } else if (!key_held) {
    rotation = {{"ran", false}, {"reason", k_key_not_held_reason}};
  } else {
    ProjectRekeySweep sweep;
    for (std::size_t i = 0; i < roster->project_ids.size(); ++i) {
      const std::string& project_id = roster->project_ids[i];
      sweep.add(
          project_id,
          [&]() -> Result<org_offboarding::ProjectRekeyOutcome> {
            TRY_ASSIGN(const auto& emails, roster->emails[i]);
            return org_offboarding::rekey_org_project(session, dek, org_id, project_id, emails);
          },
          RowStyle::removal);
    }
    rotation = {{"ran", true},
                {"projectCount", roster->project_ids.size()},
                {"rotatedCount", sweep.rekeyed_count()},
                {"projects", sweep.rows()},
                {"recipientKeyFingerprints", sharing::recipient_fingerprints(roster->recipients)},
                {"firstSeenRecipients", sharing::first_seen_recipients(roster->recipients)}};
  }
  nlohmann::json report = {{"orgId", org_id}, {"memberUserId", user_id}, {"removed", true},
                           {"rotation", std::move(rotation)}};
  if (already_removed) report["alreadyRemoved"] = true;
  return std::optional(OpOutcome::applied(std::move(report)));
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
