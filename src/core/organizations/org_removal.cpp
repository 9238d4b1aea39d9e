#include "core/organizations/org_removal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/text.hpp"
#include "core/organizations/admin_only_removal.hpp"
#include "core/organizations/late_grants.hpp"
#include "core/organizations/live_roster_rekey.hpp"
#include "core/organizations/org_key.hpp"
#include "core/organizations/org_members.hpp"
#include "core/organizations/org_projects.hpp"
#include "core/organizations/project_rekey_rows.hpp"
#include "core/organizations/removal_leftovers.hpp"
#include "core/sharing/failed_reads.hpp"
#include "core/sharing/left_out_member.hpp"
#include "core/trust/org_key_advances.hpp"
#include "core/trust/pending_removals.hpp"
#include "core/trust/trust_files.hpp"
#include "endpoints/organizations.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::organizations {
namespace {

// A DELETE without a clear answer (a transport failure, a failure of the
// service) may have removed the member all the same.
bool removal_may_have_applied(const CliError& error) {
  return error.kind() == CliError::Kind::Http || (error.kind() == CliError::Kind::Api && error.status() >= 500);
}

// Whether the account still holds a live grant to the user on one of the
// organization's projects: a member the service removed keeps those until the
// removal deletes them, so they show that the user was a member.
Result<bool> holds_member_grants(session::Session& session, std::string_view org_id, std::string_view user_id) {
  TRY_ASSIGN(const auto projects, org_projects(session, org_id));
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto list, endpoints::list_share_grants(tokens));
  return !member_project_grants(list.grants, projects, user_id).empty();
}

// The removal; true when it had been done already. A run that stopped after
// the service removed the member (killed, or its answer lost) left the
// re-keying undone, and its re-run meets 404. That 404 counts as "already
// removed" only when something shows the member existed: this device's note of
// an earlier removal, or a grant of theirs still live on the organization's
// projects. Anything else (a mistyped id) is the service's 404, unless the
// removal was asked about as one that this account finishes (`finishing`).
Result<bool> remove_member(session::Session& session, std::string_view org_id, std::string_view user_id,
                           bool finishing) {
  const trust::PendingRemoval removal{session.email, std::string(org_id), std::string(user_id)};
  // Without a folder nothing is noted, and a 404 is judged by the grants alone.
  const bool notes = trust::keeps_trust(session);
  bool noted_before = false;
  if (notes) {
    TRY_ASSIGN(noted_before, trust::is_removal_pending(session, removal));
    TRY(trust::note_pending_removal(session, removal));
  }
  // Only the note this run made goes when the removal is known not to be done.
  const auto drop_own_note = [&] {
    if (notes && !noted_before) (void)trust::clear_pending_removal(session, removal);
  };
  session::TokenSessionOf tokens(session);
  auto removed = endpoints::remove_org_member(tokens, org_id, user_id);
  if (removed) return false;
  if (!removed.error().is_api_status(404)) {
    if (!removal_may_have_applied(removed.error())) drop_own_note();
    return std::unexpected(removal_refused(session, org_id, user_id, std::move(removed.error())));
  }
  bool existed = noted_before || finishing;
  if (!existed) {
    TRY_ASSIGN(existed, holds_member_grants(session, org_id, user_id));
  }
  if (existed) return true;
  drop_own_note();
  return std::unexpected(std::move(removed.error()));
}

// Deletes the removed member's live grants on the organization's projects, so
// that no later rotation or re-key seals a project key to them again. A 404
// is a grant gone already (an earlier run's answer was lost); what failed, a
// re-run deletes.
GrantDeletion delete_member_grants(session::Session& session, std::span<const std::string> projects,
                                   std::string_view user_id) {
  GrantDeletion deletion;
  session::TokenSessionOf tokens(session);
  auto list = endpoints::list_share_grants(tokens);
  if (!list) {
    deletion.listing_error = list.error().display();
    return deletion;
  }
  for (const records::ShareGrant* grant : member_project_grants(list->grants, projects, user_id)) {
    auto deleted = endpoints::delete_share_grant(tokens, grant->id);
    if (deleted || deleted.error().is_api_status(404)) {
      deletion.deleted.push_back(grant->id);
    } else {
      deletion.failed.push_back({grant->id, grant->resource_id, deleted.error().display()});
    }
  }
  return deletion;
}

// Another account's project as its member roster shows it: the owner, and
// whether the removed member is listed there. The service answers 404 (read
// as an empty roster) to an admin who is no party to the project, so a roster
// that names no owner, like one that cannot be read, leaves both unknown: it
// is no sign that the member holds no grant.
SweptProject other_owners_project(session::Session& session, std::string_view project_id,
                                  std::string_view user_id,
                                  std::span<const records::OrganizationMember> members) {
  SweptProject swept;
  swept.other_owner = true;
  session::TokenSessionOf tokens(session);
  auto roster = endpoints::list_resource_members(tokens, project_id, "Project");
  if (!roster) return swept;
  bool listed = false;
  for (auto& member : roster->members) {
    if (member.user_id == user_id) listed = true;
    if (member.is_owner && !swept.owner) swept.owner = std::move(member);
  }
  if (!swept.owner) return swept;
  swept.member_listed = listed;
  for (const auto& member : members)
    if (member.member_user_id == swept.owner->user_id)
      swept.owner_is_admin = ascii_lowercase(member.role) == "admin";
  return swept;
}

bool rows_have_errors(const nlohmann::json& rows) {
  for (const auto& row : rows)
    if (row.contains("error")) return true;
  return false;
}

// Late grants, or grants withheld for naming the member, that the rows name.
bool names_grants(const nlohmann::json& rows) {
  return late_grants_text(rows).has_value() || withheld_grants_text(rows).has_value();
}

}  // namespace

Result<std::optional<OpOutcome>> remove_org_member(session::Session& session, ByteView dek,
                                                   std::string_view org_id, std::string_view user_id,
                                                   bool rotate, bool apply, const ConfirmRemoval& confirm) {
  const nlohmann::json preview = {{"orgId", org_id}, {"memberUserId", user_id}, {"rotateProjects", rotate}};
  if (!apply && !rotate) return OpOutcome::dry_run("remove_org_member", preview);
  session::TokenSessionOf tokens(session);
  const std::string what = fmt::format("the removal of {} from organization {}", user_id, org_id);
  std::vector<records::OrganizationMember> members;
  if (!apply) {
    // Only someone who is no member any more makes a dry run read further:
    // what finishing their removal deletes and re-keys here.
    TRY_ASSIGN(members, list_org_members(session, org_id));
    if (std::ranges::any_of(members, [&](const auto& member) { return member.member_user_id == user_id; }))
      return OpOutcome::dry_run("remove_org_member", preview);
  }
  bool key_held = false;
  if (rotate) {
    TRY_ASSIGN(const records::Organization org, endpoints::get_organization(tokens, org_id));
    // Opening remembers the key in the session, where the re-keys find it. A
    // key that does not open only means this account is not the one to
    // re-key; grants that could not be read say nothing of the kind, and
    // going on would re-key nothing and tell an admin who holds the key that
    // someone else must.
    TRY_ASSIGN(const auto held, sharing::before_writing(held_org_key(session, org), what));
    key_held = held.has_value();
  }
  // Who receives the new project keys is read, and asked about, before the
  // removal: every live grant of each project but the removed member's, those
  // outside the organization marked. So is whether they are a member at all.
  std::optional<std::vector<std::string>> projects;
  std::optional<OrgRekeyRoster> roster;
  std::optional<NoMember> no_member;
  trust::TrustState trust(session);
  if (rotate) {
    if (key_held && apply) {
      TRY(trust::require_trust_folder(session, "the key epochs it advances"));
    }
    TRY_ASSIGN(projects, org_projects(session, org_id));
    if (apply) {
      TRY_ASSIGN(members, sharing::before_writing(list_org_members(session, org_id), what));
    }
    TRY_ASSIGN(no_member,
               sharing::before_writing(
                   plan_no_member_removal(session, org_id, user_id, *projects, members, key_held), what));
    if (!apply) {
      nlohmann::json shown = preview;
      if (no_member) shown.update(no_member_preview(*no_member, org_id, user_id));
      return OpOutcome::dry_run("remove_org_member", std::move(shown));
    }
    // Finishing someone else's removal re-keys this account's projects: the
    // others' are their owners' to finish, as the removal's rows said.
    if (key_held) {
      const bool finishes = no_member && no_member->finishes();
      TRY_ASSIGN(const auto removed, sharing::left_out_member(trust, "user", user_id));
      TRY_ASSIGN(roster, plan_org_rekeys(session, trust, finishes ? no_member->projects : *projects,
                                         std::span(&removed, 1), members));
    }
  }
  if (confirm) {
    const RemovalQuestion question{
        roster ? std::span(roster->recipients) : std::span<const sharing::KeyRecipient>(),
        no_member ? &*no_member : nullptr};
    TRY_ASSIGN(const bool go_on, confirm(question));
    if (!go_on) return std::optional<OpOutcome>();
  }
  // A removal that advances project keys notes them once the service took
  // them: whether the ledger can be written is found out before the removal.
  TRY(roster ? trust.commit_with_ledger_written() : trust.commit());
  // Refused above without the key, so finishing means re-keying here.
  const bool finishing = no_member && no_member->finishes();
  TRY_ASSIGN(const bool already_removed, remove_member(session, org_id, user_id, finishing));
  if (!projects) {
    TRY_ASSIGN(projects, org_projects(session, org_id));
  }
  // Finishing someone else's removal deletes this account's grants to them
  // first: once they are gone, no rotation that overlaps the re-keys below
  // can seal a new key to them.
  std::optional<GrantDeletion> deletion;
  if (finishing) deletion = delete_member_grants(session, *projects, user_id);

  nlohmann::json rotation;
  if (!rotate) {
    rotation = {{"ran", false}, {"reason", k_no_rotate_reason}};
  } else if (!key_held) {
    rotation = {{"ran", false}, {"reason", k_key_not_held_reason}};
  }
  std::vector<SweptProject> swept;
  const trust::OrgOperation operation{session.email, std::string(org_id), std::string(user_id)};
  if (rotation.is_null()) {
    ProjectRekeySweep sweep;
    swept.resize(roster->project_ids.size());
    for (std::size_t i = 0; i < roster->project_ids.size(); ++i) {
      const std::string& project_id = roster->project_ids[i];
      sweep.add(
          project_id,
          [&]() -> Result<org_offboarding::ProjectRekeyOutcome> {
            TRY_ASSIGN(const auto& emails, roster->emails[i]);
            const RekeyPlan plan{.planned = emails,
                                 .left_out = roster->left_out,
                                 .withheld = roster->withheld[i],
                                 .asked = roster->recipients,
                                 .operation = &operation};
            auto outcome = rekey_for_live_grants(session, dek, org_id, project_id, plan);
            if (outcome && outcome->other_owner)
              swept[i] = other_owners_project(session, project_id, user_id, members);
            return outcome;
          },
          RowStyle::removal);
    }
    rotation = {{"ran", true},
                {"projectCount", roster->project_ids.size()},
                {"rotatedCount", sweep.rekeyed_count()},
                {"projects", sweep.rows()},
                {"recipientKeyFingerprints", sharing::recipient_fingerprints(roster->recipients)},
                {"firstSeenRecipients", sharing::first_seen_recipients(roster->recipients)},
                {"nonMemberRecipients", sharing::outside_org_recipients(roster->recipients)}};
  }
  if (!deletion) deletion = delete_member_grants(session, *projects, user_id);
  // Whatever is left on a project is said on its row; without the key (or
  // under --no-rotate) there are no rows, and the report's reason says who
  // must re-key.
  if (rotation.contains("projects")) note_leftovers(rotation["projects"], swept, *deletion, org_id, user_id);
  nlohmann::json report = deletion->report();
  report.update({{"orgId", org_id}, {"memberUserId", user_id}, {"removed", true}});
  if (already_removed) report["alreadyRemoved"] = true;
  // The note stays while a re-run from here has something left to finish or
  // to name; what another account must finish is no reason to keep it.
  const bool rekeys_failed = rotation.contains("projects") && rows_have_errors(rotation["projects"]);
  const bool grants_named = rotation.contains("projects") && names_grants(rotation["projects"]);
  if (!rekeys_failed && !grants_named && !report.contains("grantDeleteErrors")) {
    (void)trust::clear_pending_removal(session, {session.email, std::string(org_id), std::string(user_id)});
    (void)trust::clear_sent_org_advances(session, operation);
  }
  report["rotation"] = std::move(rotation);
  // Someone the member list does not list is reported as no member, whatever
  // the DELETE answered: nobody was removed here.
  if (no_member) report_no_member(report, user_id);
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
