#include "core/organizations/live_roster_rekey.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/organizations/late_grants.hpp"
#include "core/organizations/org_projects.hpp"
#include "core/trust/peer_pins.hpp"

namespace korvella::core::organizations {
namespace {

bool same_address(std::string_view a, std::string_view b) {
  return trust::pinned_email_of(a) == trust::pinned_email_of(b);
}

bool withheld_by_plan(const RekeyPlan& plan, const records::ShareGrant& grant) {
  return std::ranges::find(plan.withheld, grant.id, &sharing::WithheldGrant::grant_id) != plan.withheld.end();
}

// Addresses the plan leaves out on purpose: those it names, every address of
// a left-out member, and those of the grants it withheld.
std::vector<std::string> left_out_addresses(const RekeyPlan& plan) {
  std::vector<std::string> addresses(plan.left_out_emails.begin(), plan.left_out_emails.end());
  for (const auto& member : plan.left_out)
    addresses.insert(addresses.end(), member.emails.begin(), member.emails.end());
  for (const auto& grant : plan.withheld)
    if (!grant.email.empty()) addresses.push_back(grant.email);
  return addresses;
}

// One attempt: the grants listed right before it, and its outcome.
struct Attempt {
  std::vector<records::ShareGrant> live;
  org_offboarding::ProjectRekeyOutcome outcome;
};

Result<Attempt> rekey_with_grants_now(session::Session& session, ByteView dek, std::string_view org_id,
                                      std::string_view project_id, const RekeyPlan& plan) {
  Attempt attempt;
  TRY_ASSIGN(attempt.live, org_project_live_grants(session, project_id, ""));
  std::vector<std::string> live_emails;
  for (const auto& grant : attempt.live) {
    if (!grant.member_email || sharing::holder_of(plan.left_out, grant) != nullptr ||
        sharing::named_by_other_id(plan.left_out, grant) != nullptr || withheld_by_plan(plan, grant))
      continue;
    live_emails.push_back(*grant.member_email);
  }
  const std::vector<std::string> left_out = left_out_addresses(plan);
  TRY_ASSIGN(const auto emails, still_live_recipients(project_id, plan.planned, left_out, live_emails));
  // Noted before it is sent: the grants it seals to, by id, so that a later
  // run of the same command can tell who was shared with meanwhile.
  const auto note = [&](std::int32_t epoch, std::span<const std::string> sealing) -> Result<void> {
    if (plan.operation == nullptr) return {};
    trust::SentOrgAdvance sent{*plan.operation, std::string(project_id), epoch, {}, {}};
    for (const auto& grant : attempt.live) {
      if (grant.member_email && std::ranges::any_of(sealing, [&](const std::string& e) {
            return same_address(e, *grant.member_email);
          }))
        sent.grant_ids.push_back(grant.id);
    }
    for (const auto& email : left_out) sent.left_out.push_back(trust::pinned_email_of(email));
    return trust::note_sent_org_advance(session, sent);
  };
  TRY_ASSIGN(attempt.outcome,
             org_offboarding::rekey_org_project(session, dek, org_id, project_id, emails, note));
  return attempt;
}

std::vector<std::string> ids_of(std::span<const records::ShareGrant> grants) {
  std::vector<std::string> ids;
  for (const auto& grant : grants) ids.push_back(grant.id);
  return ids;
}

// The accepted grants listed before this run's advance that an advance an
// earlier run of the same operation sent, and that the project reached, did
// not seal to: each lacks that epoch. A grant at that epoch or later was made
// from its keys; a pending one is not yet anyone's to read with.
std::vector<LateGrant> missed_by_earlier_runs(session::Session& session, const RekeyPlan& plan,
                                              std::span<const trust::SentOrgAdvance> earlier,
                                              std::span<const records::ShareGrant> live,
                                              const org_offboarding::ProjectRekeyOutcome& outcome) {
  const std::int32_t reached = *outcome.from_epoch;
  std::vector<LateGrant> missed;
  for (const auto& sent : earlier) {
    if (sent.key_epoch > reached) continue;  // its advance never landed
    for (const auto& grant : live) {
      if (!grant.member_email || ascii_lowercase(grant.status) != "accepted" ||
          grant.key_epoch >= sent.key_epoch)
        continue;
      if (sharing::holder_of(plan.left_out, grant) != nullptr ||
          sharing::named_by_other_id(plan.left_out, grant) != nullptr || withheld_by_plan(plan, grant))
        continue;
      if (std::ranges::find(sent.grant_ids, grant.id) != sent.grant_ids.end() ||
          std::ranges::any_of(sent.left_out,
                              [&](const std::string& e) { return same_address(e, *grant.member_email); }))
        continue;
      LateGrant late = late_grant_of(grant, sent.key_epoch);
      late.earlier_run = true;
      // Sealed to by this run as its question showed them: that key, as
      // it was seen then.
      const auto shown = [&](const sharing::KeyRecipient& r) {
        return same_address(r.email, *grant.member_email);
      };
      const bool sealed_here = std::ranges::any_of(
          outcome.resealed_to, [&](const std::string& e) { return same_address(e, *grant.member_email); });
      const auto sealed = std::ranges::find_if(plan.asked, shown);
      if (sealed_here && sealed != plan.asked.end()) {
        late.fingerprint = sealed->fingerprint;
        late.first_seen = sealed->first_seen;
      } else {
        name_late_key(session, late);
      }
      missed.push_back(std::move(late));
    }
  }
  return missed;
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
                                                                   const RekeyPlan& plan) {
  // What earlier runs sent is read before this one notes its own.
  std::vector<trust::SentOrgAdvance> earlier;
  if (plan.operation != nullptr) {
    TRY_ASSIGN(earlier, trust::sent_org_advances(session, *plan.operation, project_id));
  }
  TRY_ASSIGN(auto attempt, rekey_with_grants_now(session, dek, org_id, project_id, plan));
  if (attempt.outcome.refused_but_advanced) {
    // What the service refused is most often someone whose grant went in the
    // meantime: the grants as they are now go into the next epoch. Should this
    // one land part way too, its outcome says so and a re-run goes on from it.
    TRY_ASSIGN(attempt, rekey_with_grants_now(session, dek, org_id, project_id, plan));
  }
  auto& outcome = attempt.outcome;
  if (outcome.from_epoch && !earlier.empty())
    outcome.late_grants = missed_by_earlier_runs(session, plan, earlier, attempt.live, outcome);
  if (!outcome.rekeyed || !outcome.epoch_advanced) {
    outcome.withheld =
        grants_after_advance(session, attempt.live, plan.left_out, ids_of(attempt.live), {}, plan.withheld, 0)
            .withheld;
    return std::move(outcome);
  }
  // A share given after the grants were read and before the advance landed
  // was sealed the keys before it, and the advance did not reach it. Nobody
  // was asked about them, so nothing is sealed to them here: they are named
  // with the epoch they lack and the share made again that gives it back.
  auto after = org_project_live_grants(session, project_id, "");
  if (!after) return grants_unread_after_advance(std::move(outcome), after.error());
  std::vector<std::string> accounted = outcome.resealed_to;
  const auto left_out = left_out_addresses(plan);
  accounted.insert(accounted.end(), left_out.begin(), left_out.end());
  auto found = grants_after_advance(session, *after, plan.left_out, ids_of(attempt.live), accounted,
                                    plan.withheld, *outcome.epoch_advanced);
  outcome.late_grants.insert(outcome.late_grants.end(), found.late.begin(), found.late.end());
  outcome.withheld = std::move(found.withheld);
  return std::move(outcome);
}

}  // namespace korvella::core::organizations
