/*
 * Compares the members listed at the end of a key rotation with those listed when its roster was
 * read, and names whoever was sealed a new key and has dropped out in between. Admins are compared
 * by account directly; project recipients are traced from the addresses in the result rows to
 * roster accounts, then checked for live grants or a project epoch nobody has advanced since.
 * rotate_org_key calls this after its re-keys and finalize attempt, because the rows must already
 * hold their epochs and addresses. It puts the resulting list in both its JSON result and a
 * refusal, while a failed read gets a refusal of its own.
 */
#include "core/organizations/rotation_leftovers.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "core/organizations/org_members.hpp"
#include "core/organizations/org_projects.hpp"
#include "core/trust/peer_pins.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::organizations {
namespace {

// Only the account id counts, not role or status: a demoted admin who is still listed is no
// leaver.
bool listed_member(std::span<const records::OrganizationMember> members, std::string_view account) {
  return std::ranges::any_of(members, [&](const auto& member) { return member.member_user_id == account; });
}

// The account a sealed-to address was pinned at when the roster was read.
std::optional<std::string> roster_account(const OrgRekeyRoster& roster, std::string_view email) {
  const std::string pinned = trust::pinned_email_of(email);
  // The two vectors are matched by index, so the loop stops at the shorter one. Both addresses go
  // through pinned_email_of to be compared in the same form, and the first match wins.
  for (std::size_t i = 0; i < roster.recipients.size() && i < roster.recipient_accounts.size(); ++i)
    if (trust::pinned_email_of(roster.recipients[i].email) == pinned) return roster.recipient_accounts[i];
  return std::nullopt;
}

// A project key sealed to someone who has since left, on one project.
struct SealedToLeaver {
  std::string user_id;
  std::string email;
  std::string project_id;
  std::int64_t epoch = 0;
};

// Whether the project's newest epoch is still the one this rotation sealed:
// a removal that advanced it since left the leaver behind.
Result<bool> still_newest(session::Session& session, std::string_view project_id, std::int64_t epoch) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto owned, endpoints::list_resource_key_epochs(tokens, project_id, "Project"));
  // Starts below zero so that an empty listing matches no real epoch. With epochs 3, 5 and 4 the
  // newest is 5: a key sealed at 5 is still current, one sealed at 4 is not.
  std::int64_t newest = -1;
  for (const auto& record : owned.epochs) newest = std::max<std::int64_t>(newest, record.key_epoch);
  return newest == epoch;
}

std::vector<SealedToLeaver> sealed_to_leavers(const OrgRekeyRoster& roster,
                                              std::span<const records::OrganizationMember> planned,
                                              std::span<const records::OrganizationMember> now,
                                              const nlohmann::json& rows) {
  std::vector<SealedToLeaver> found;
  if (!rows.is_array()) return found;
  for (const auto& row : rows) {
    // A row whose advance was sent: answered, unanswered, or refused and
    // moved all the same.
    const auto epoch = row.find("epochAdvanced");
    const auto sealed = row.find("resealedTo");
    if (epoch == row.end() || !epoch->is_number_integer() || sealed == row.end() || !sealed->is_array())
      continue;
    for (const auto& email : *sealed) {
      if (!email.is_string()) continue;
      const auto account = roster_account(roster, email.get<std::string>());
      // With a and b planned and only a listed now, b is kept. a is skipped as still a member, and
      // c, in neither list, as someone from outside the organization.
      if (!account || !listed_member(planned, *account) || listed_member(now, *account)) continue;
      // One entry per project, so a person can appear several times; each project has its own
      // epoch to check later.
      found.push_back(
          {*account, email.get<std::string>(), row.value("projectId", ""), epoch->get<std::int64_t>()});
    }
  }
  return found;
}

// The finish text is not compared, so the first one recorded for a person stands. Admin entries
// carry no address, so an admin who also received a project key can be named a second time, by
// address.
void add_once(std::vector<RemovedRecipient>& removed, RemovedRecipient recipient) {
  const bool named = std::ranges::any_of(removed, [&](const RemovedRecipient& r) {
    return r.user_id == recipient.user_id && r.email == recipient.email;
  });
  if (!named) removed.push_back(std::move(recipient));
}

}  // namespace

Result<std::vector<RemovedRecipient>> recipients_removed_meanwhile(
    session::Session& session, std::string_view org_id, const OrgRekeyRoster& roster,
    std::span<const records::OrganizationMember> planned,
    std::span<const records::OrganizationMember* const> admins, const nlohmann::json& rows) {
  TRY_ASSIGN(const auto now, list_org_members(session, org_id));
  std::vector<RemovedRecipient> removed;
  for (const auto* admin : admins) {
    if (listed_member(now, admin->member_user_id)) continue;
    add_once(
        removed,
        {admin->member_user_id, std::nullopt,
         fmt::format("`korvella org rotate-key {}` replaces the organization key sealed to them", org_id)});
  }
  const auto leavers = sealed_to_leavers(roster, planned, now, rows);
  // Without project leavers the grant listing is not requested, and the admins found so far are
  // the whole answer.
  if (leavers.empty()) return removed;

  // A live grant is what the removal's re-run works from: it re-keys every
  // project and deletes the grants. Without one, only a project still at the
  // epoch sealed to them is left, which the next rotation advances past.
  session::TokenSessionOf tokens(session);
  // A failed read returns the error instead of the partial list, which could pass for a complete
  // one.
  TRY_ASSIGN(const auto grants, endpoints::list_share_grants(tokens));
  // Taken from every row, including projects whose re-key failed, since a live grant there also
  // needs the removal to be finished.
  std::vector<std::string> project_ids;
  if (rows.is_array())
    for (const auto& row : rows) project_ids.push_back(row.value("projectId", ""));
  for (const auto& leaver : leavers) {
    // Looked up by person across all the projects, so one live grant settles each of their entries
    // without reading any epochs.
    if (!member_project_grants(grants.grants, project_ids, leaver.user_id).empty()) {
      add_once(removed, {leaver.user_id, leaver.email,
                         fmt::format("`korvella org member rm {} {}` finishes their removal", org_id,
                                     leaver.user_id)});
      continue;
    }
    TRY_ASSIGN(const bool newest, still_newest(session, leaver.project_id, leaver.epoch));
    // If the key was sealed at epoch 6 and the project is now at 7, nothing is left to finish and
    // the leaver is not named for it.
    if (newest) {
      add_once(removed,
               {leaver.user_id, leaver.email,
                fmt::format("`korvella org rotate-key {}` re-keys project {} past the key sealed to them",
                            org_id, leaver.project_id)});
    }
  }
  return removed;
}

nlohmann::json removed_recipients_view(std::span<const RemovedRecipient> removed) {
  nlohmann::json view = nlohmann::json::array();
  // A missing address is written as null, so each entry has the same three keys.
  for (const auto& r : removed)
    view.push_back({{"userId", r.user_id},
                    {"email", r.email ? nlohmann::json(*r.email) : nlohmann::json(nullptr)},
                    {"finish", r.finish}});
  return view;
}

std::optional<CliError> removed_recipients_refusal(std::string_view org_id,
                                                   std::span<const RemovedRecipient> removed) {
  // rotate_org_key clears its record of sent advances only if, among other conditions, this
  // returns none.
  if (removed.empty()) return std::nullopt;
  std::vector<std::string> named;
  for (const auto& r : removed) {
    const std::string who =
        r.email ? fmt::format("{} ({})", *r.email, r.user_id) : fmt::format("admin {}", r.user_id);
    named.push_back(fmt::format("{}: {}", who, r.finish));
  }
  return CliError::refused(fmt::format(
      "this rotation sealed new keys to {} who {} no longer a member of organization {} when it ended; {}",
      removed.size() == 1 ? "someone" : "people", removed.size() == 1 ? "is" : "are", org_id,
      fmt::join(named, "; ")));
}

CliError members_unread_at_the_end(std::string_view org_id, const CliError& cause) {
  return CliError::refused(fmt::format(
      "the organization's members could not be read once more after the re-keys ({}), so whether someone "
      "removed meanwhile was sealed a new key is not known; `korvella org member list {}` shows the members, "
      "and for anyone under \"resealedTo\" who is no longer one, `korvella org member rm {} <user id>` "
      "finishes their removal",
      cause.display(), org_id, org_id));
}

}  // namespace korvella::core::organizations
