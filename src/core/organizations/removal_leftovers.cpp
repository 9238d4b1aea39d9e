#include "core/organizations/removal_leftovers.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>

#include "core/organizations/late_grants.hpp"
#include "core/organizations/project_rekey_rows.hpp"

namespace korvella::core::organizations {
namespace {

// Only the owner of a project advances its key and deletes the grants it
// issued, so the row of another account's project names its owner's removal,
// whatever this account could see of the member's grants there: a pending
// grant is on no roster, and an admin who is no party to the project is shown
// none. The owner's `org member rm` of someone no longer a member deletes
// their grants and re-keys each of the owner's projects; it needs the
// organization key, which an admin gives an owner who is not one.
std::string other_owner_left(const SweptProject& project, std::string_view org_id, std::string_view user_id) {
  const auto& owner = project.owner;
  const std::string what =
      project.member_listed == true
          ? fmt::format("grants of {} stay live on this project and its key was not advanced", user_id)
          : fmt::format(
                "this project's key was not advanced, and any grant of {} on it (which this account "
                "may not see) stays live",
                user_id);
  const std::string finish = fmt::format("`korvella org member rm {} {}`", org_id, user_id);
  if (!owner) {
    return fmt::format(
        "{}; only the project's owner can finish the removal, with {} (should they not be an admin, that "
        "command names what an admin must run first)",
        what, finish);
  }
  const std::string who = fmt::format("{} ({})", owner->display_name, owner->user_id);
  if (project.owner_is_admin == false) {
    return fmt::format(
        "{}; only the project's owner {} can finish the removal, and only as an admin: first an admin runs "
        "`korvella org member role --role admin {} {}`, then the owner runs {}",
        what, who, org_id, owner->user_id, finish);
  }
  return fmt::format("{}; only the project's owner {} can finish the removal, with {}", what, who, finish);
}

std::string failed_delete_left(const GrantDeletion::Failed& failed, std::string_view user_id) {
  return fmt::format(
      "grant {} of {} stays live: deleting it failed ({}); running the same command again deletes it",
      failed.grant_id, user_id, failed.error);
}

std::string unlisted_left(std::string_view error, std::string_view user_id) {
  return fmt::format(
      "any grant of {} on this project stays live: listing the grants to delete them failed ({}); running "
      "the same command again deletes them",
      user_id, error);
}

nlohmann::json owner_view(const std::optional<records::ResourceMember>& owner) {
  if (!owner) return nullptr;
  return {{"userId", owner->user_id}, {"displayName", owner->display_name}};
}

}  // namespace

nlohmann::json GrantDeletion::report() const {
  nlohmann::json result = {{"deletedGrants", deleted}};
  nlohmann::json errors = nlohmann::json::array();
  if (listing_error) errors.push_back({{"error", *listing_error}});
  for (const auto& f : failed)
    errors.push_back({{"grantId", f.grant_id}, {"projectId", f.project_id}, {"error", f.error}});
  if (!errors.empty()) result["grantDeleteErrors"] = std::move(errors);
  return result;
}

void note_leftovers(nlohmann::json& rows, std::span<const SweptProject> projects,
                    const GrantDeletion& deletion, std::string_view org_id, std::string_view user_id) {
  for (std::size_t i = 0; i < rows.size() && i < projects.size(); ++i) {
    nlohmann::json& row = rows[i];
    const std::string project_id = row.value("projectId", "");
    std::vector<std::string> left;
    if (projects[i].other_owner) {
      row["owner"] = owner_view(projects[i].owner);
      left.push_back(other_owner_left(projects[i], org_id, user_id));
    } else if (deletion.listing_error) {
      left.push_back(unlisted_left(*deletion.listing_error, user_id));
    }
    for (const auto& failed : deletion.failed)
      if (failed.project_id == project_id) left.push_back(failed_delete_left(failed, user_id));
    if (!left.empty()) row["left"] = fmt::format("{}", fmt::join(left, "; "));
  }
}

std::optional<CliError> unfinished_removal(const nlohmann::json& rows, std::string_view user_id) {
  std::vector<std::string> parts;
  if (auto rekeys = unfinished_sweep_text(rows)) parts.push_back(std::move(*rekeys));
  if (auto late = late_grants_text(rows)) parts.push_back(std::move(*late));
  if (auto withheld = withheld_grants_text(rows)) parts.push_back(std::move(*withheld));
  std::vector<std::string> left;
  if (rows.is_array()) {
    for (const auto& row : rows)
      if (row.contains("left") && !row.contains("error")) left.push_back(row.value("projectId", ""));
  }
  if (!left.empty()) {
    parts.push_back(
        fmt::format("the removal of {} is not finished on {} {} ({} what is left and who must finish it)",
                    user_id, left.size() == 1 ? "project" : "projects", fmt::join(left, ", "),
                    left.size() == 1 ? "its row says" : "their rows say"));
  }
  if (parts.empty()) return std::nullopt;
  return CliError::refused(fmt::format("{}", fmt::join(parts, "; ")));
}

}  // namespace korvella::core::organizations
