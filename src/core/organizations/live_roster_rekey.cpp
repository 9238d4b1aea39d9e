#include "core/organizations/live_roster_rekey.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

#include "base/try.hpp"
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
  if (!outcome.refused_but_advanced) return outcome;
  // What the service refused is most often someone whose grant went in the
  // meantime: the grants as they are now go into the next epoch. Should this
  // one land part way too, its outcome says so and a re-run goes on from it.
  return rekey_with_grants_now(session, dek, org_id, project_id, excluded_user_id, planned, left_out);
}

}  // namespace korvella::core::organizations
