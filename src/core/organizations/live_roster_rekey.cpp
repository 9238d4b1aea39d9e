#include "core/organizations/live_roster_rekey.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

#include "base/try.hpp"
#include "core/organizations/late_grants.hpp"
#include "core/organizations/org_projects.hpp"
#include "core/trust/peer_pins.hpp"

namespace korvella::core::organizations {
namespace {

Result<org_offboarding::ProjectRekeyOutcome> rekey_with_grants_now(session::Session& session, ByteView dek,
                                                                   std::string_view org_id,
                                                                   std::string_view project_id,
                                                                   std::string_view excluded_user_id,
                                                                   std::span<const std::string> planned,
                                                                   std::span<const std::string> left_out) {
  TRY_ASSIGN(const auto live, org_project_grants(session, project_id, excluded_user_id));
  TRY_ASSIGN(const auto emails, still_live_recipients(project_id, planned, left_out, live));
  return org_offboarding::rekey_org_project(session, dek, org_id, project_id, emails);
}

// The shares an advance did not reach, read once it is made. None when the
// project was not advanced.
Result<std::vector<LateGrant>> grants_missed_by(session::Session& session, std::string_view project_id,
                                         std::string_view excluded_user_id,
                                         const org_offboarding::ProjectRekeyOutcome& outcome,
                                         std::span<const std::string> left_out) {
  if (!outcome.rekeyed || !outcome.epoch_advanced) return std::vector<LateGrant>{};
  std::vector<std::string> accounted = outcome.resealed_to;
  accounted.insert(accounted.end(), left_out.begin(), left_out.end());
  return grants_the_advance_missed(session, project_id, excluded_user_id, accounted, *outcome.epoch_advanced);
}

// Each late grant's key as the advance past it sealed to it.
void note_keys_sealed(std::span<LateGrant> grants, std::span<const sharing::KeyRecipient> sealed) {
  for (auto& grant : grants) {
    const std::string pinned = trust::pinned_email_of(grant.email);
    for (const auto& recipient : sealed) {
      if (trust::pinned_email_of(recipient.email) != pinned) continue;
      grant.fingerprint = recipient.fingerprint;
      grant.first_seen = recipient.first_seen;
    }
  }
}

std::string late_emails(std::span<const LateGrant> grants) {
  std::vector<std::string> emails;
  for (const auto& grant : grants) emails.push_back(grant.email);
  return fmt::format("{}", fmt::join(emails, ", "));
}

// The grants could not be read once more: the advance stands, and whether a
// share given meanwhile lacks its epoch is not known.
org_offboarding::ProjectRekeyOutcome grants_unread_after_advance(org_offboarding::ProjectRekeyOutcome outcome,
                                                          const CliError& cause) {
  const std::string unread = fmt::format(
      "the project's grants could not be read once more after its advance to epoch {} ({}), so whether it "
      "was shared with someone meanwhile, who then lacks that epoch, is not known; `korvella share grants` "
      "lists them: the holder of a grant of this project at a key epoch below {} who is not under "
      "\"resealedTo\" lacks it, and `korvella share revoke` of that grant, then the same share again, gives "
      "them every epoch",
      *outcome.epoch_advanced, cause.display(), *outcome.epoch_advanced);
  outcome.error = outcome.error ? fmt::format("{}; {}", *outcome.error, unread) : unread;
  return outcome;
}

}  // namespace

Result<std::vector<std::string>> still_live_recipients(std::string_view project_id,
                                                       std::span<const std::string> planned,
                                                       std::span<const std::string> left_out,
                                                       std::span<const std::string> live) {
  std::set<std::string> live_now;
  for (const auto& email : live) live_now.insert(trust::pinned_email_of(email));
  std::set<std::string> asked;
  std::vector<std::string> kept;
  for (const auto& email : planned) {
    const std::string pinned = trust::pinned_email_of(email);
    asked.insert(pinned);
    if (live_now.contains(pinned)) kept.push_back(email);
  }
  for (const auto& email : left_out) asked.insert(trust::pinned_email_of(email));
  std::vector<std::string> newcomers;
  for (const auto& email : live) {
    const std::string pinned = trust::pinned_email_of(email);
    if (!asked.contains(pinned) && std::ranges::find(newcomers, email) == newcomers.end())
      newcomers.push_back(email);
  }
  if (newcomers.empty()) return kept;
  return std::unexpected(CliError::refused(fmt::format(
      "{} {} given a grant on project {} after this command read who receives its new key, so nothing was "
      "sealed for the project: its new epoch would not reach them; running the same command again asks about "
      "them",
      fmt::join(newcomers, ", "), newcomers.size() == 1 ? "was" : "were", project_id)));
}

Result<org_offboarding::ProjectRekeyOutcome> rekey_for_live_grants(session::Session& session, ByteView dek,
                                                                   std::string_view org_id,
                                                                   std::string_view project_id,
                                                                   std::string_view excluded_user_id,
                                                                   std::span<const std::string> planned,
                                                                   std::span<const std::string> left_out) {
  TRY_ASSIGN(auto outcome,
             rekey_with_grants_now(session, dek, org_id, project_id, excluded_user_id, planned, left_out));
  if (outcome.refused_but_advanced) {
    // What the service refused is most often someone whose grant went in the
    // meantime: the grants as they are now go into the next epoch. Should this
    // one land part way too, its outcome says so and a re-run goes on from it.
    TRY_ASSIGN(outcome,
               rekey_with_grants_now(session, dek, org_id, project_id, excluded_user_id, planned, left_out));
  }
  // A share given after the grants were read and before the advance landed
  // was sealed the keys before it, and the advance did not reach it. One more
  // advance, for the grants live now, gives its member the key from here on;
  // the epoch they lack only the share made again brings back.
  auto late = grants_missed_by(session, project_id, excluded_user_id, outcome, left_out);
  if (!late) return grants_unread_after_advance(std::move(outcome), late.error());
  if (late->empty()) return outcome;
  std::vector<std::string> reached = outcome.resealed_to;
  for (const auto& grant : *late) reached.push_back(grant.email);
  auto again = rekey_with_grants_now(session, dek, org_id, project_id, excluded_user_id, reached, left_out);
  if (!again) {
    outcome.error = fmt::format(
        "advancing the project once more, for {} shared since the grants were read, failed ({}); running the "
        "same command again advances it",
        late_emails(*late), again.error().display());
    outcome.late_grants = std::move(*late);
    return outcome;
  }
  auto later = grants_missed_by(session, project_id, excluded_user_id, *again, left_out);
  again->late_grants = std::move(*late);
  note_keys_sealed(again->late_grants, again->sealed_to_keys);
  if (!later) return grants_unread_after_advance(std::move(*again), later.error());
  if (!later->empty()) {
    // Overtaken twice: named all the same, and a re-run advances for them.
    again->error = fmt::format(
        "the project was shared with {} while it was advanced once more, so they lack its newest key too; "
        "running the same command again advances it for them",
        late_emails(*later));
    again->late_grants.insert(again->late_grants.end(), later->begin(), later->end());
  }
  return again;
}

}  // namespace korvella::core::organizations
