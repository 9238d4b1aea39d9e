/*
 * Runs one project's re-key at a time and turns its result into a JSON row, then reads finished
 * rows back to word what is left to do. The two halves meet in the `error` key: its mere presence
 * marks a row as unfinished, so it is added only when there is an error, while other keys may be
 * written as null.
 */
#include "core/organizations/project_rekey_rows.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <vector>

#include "core/organizations/late_grants.hpp"
#include "core/organizations/rotate_org_key.hpp"
#include "core/sharing/left_out_member.hpp"

namespace korvella::core::organizations {

void ProjectRekeySweep::add(std::string_view project_id, const Rekey& rekey, RowStyle style) {
  const char* const rekeyed_key = style == RowStyle::rotation ? "rekeyed" : "rotated";
  const auto outcome = rekey();
  // Without an outcome the row stays short. It raises neither counter, so `all_done` turns false.
  if (!outcome) {
    m_rows.push_back({{"projectId", project_id}, {rekeyed_key, false}, {"error", outcome.error().display()}});
    return;
  }
  // An advance whose answer never came may have moved the project: neither
  // true nor false.
  nlohmann::json row = {{"projectId", outcome->project_id},
                        {rekeyed_key, outcome->advance_unanswered ? nlohmann::json(nullptr)
                                                                  : nlohmann::json(outcome->rekeyed)},
                        {"epochAdvanced", outcome->epoch_advanced ? nlohmann::json(*outcome->epoch_advanced)
                                                                  : nlohmann::json(nullptr)},
                        {"gateResealed", outcome->gate_resealed},
                        {"resealedTo", outcome->resealed_to}};
  if (style == RowStyle::rotation) {
    // An unanswered advance also has `rekeyed` false, but it carries an error and so does not get
    // this reason.
    const bool member_owned = !outcome->rekeyed && !outcome->error;
    row["reason"] = member_owned ? nlohmann::json(k_member_owned_reason) : nlohmann::json(nullptr);
  }
  if (outcome->error) row["error"] = *outcome->error;
  if (!outcome->late_grants.empty())
    row["lateGrants"] = late_grants_view(outcome->project_id, outcome->late_grants);
  if (!outcome->withheld.empty()) row["withheldGrants"] = sharing::withheld_grants_view(outcome->withheld);
  if (outcome->rekeyed) ++m_rekeyed;
  // A project that advanced but whose re-gate failed counts as re-keyed, not as done, and its row
  // carries an error beside the true flag.
  if (outcome->rekeyed && outcome->gate_resealed) ++m_done;
  m_rows.push_back(std::move(row));
}

std::optional<std::string> unfinished_sweep_text(const nlohmann::json& rows) {
  if (!rows.is_array()) return std::nullopt;
  std::vector<std::string> unfinished;
  for (const auto& row : rows)
    if (row.contains("error")) unfinished.push_back(row.value("projectId", ""));
  if (unfinished.empty()) return std::nullopt;
  // If p1 and p3 of three rows have errors, this reads "the re-keying of projects p1, p3 did not
  // finish (their rows say why)".
  return fmt::format("the re-keying of {} {} did not finish ({}); running the same command again finishes {}",
                     unfinished.size() == 1 ? "project" : "projects", fmt::join(unfinished, ", "),
                     unfinished.size() == 1 ? "its row says why" : "their rows say why",
                     unfinished.size() == 1 ? "it" : "them");
}

std::optional<CliError> unfinished_sweep(const nlohmann::json& rows) {
  auto text = unfinished_sweep_text(rows);
  if (!text) return std::nullopt;
  return CliError::refused(std::move(*text));
}

}  // namespace korvella::core::organizations
