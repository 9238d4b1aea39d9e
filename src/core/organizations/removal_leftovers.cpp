#include "core/organizations/removal_leftovers.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>

#include "core/organizations/late_grants.hpp"
#include "core/organizations/project_rekey_rows.hpp"

namespace korvella::core::organizations {
namespace {

// Only the owner of a project advances its key and deletes the grants it
// issued: an admin who does not own it can only say who must finish.
std::string other_owner_left(const std::optional<records::ResourceMember>& owner, std::string_view org_id,
                             std::string_view user_id) {
  const std::string who = owner ? fmt::format(" {} ({})", owner->display_name, owner->user_id) : "";
  return fmt::format(
      "grants of {} stay live; the project's owner{} must finish the removal: `korvella org member rm {} {}` "
      "as an admin, or `korvella share revoke` of that grant",
      user_id, who, org_id, user_id);
}

// No grant of the member to delete, but the project's key was not advanced,
// so whatever key of it the member copied still opens what is written next.
// Only its owner advances it, and only an admin holds the organization key the
// re-key needs.
std::string other_owner_rekey_left(const SweptProject& project, std::string_view org_id,
                                   std::string_view user_id) {
  const auto& owner = project.owner;
  const std::string who = owner ? fmt::format(" {} ({})", owner->display_name, owner->user_id) : "";
  std::string text = fmt::format(
      "{} holds no live grant on this project, but its key was not advanced: the project's owner{} must "
      "re-key it with `korvella org rotate-key {}`, which also issues a new recovery phrase",
      user_id, who, org_id);
  if (owner && project.owner_is_admin == false) {
    text += fmt::format(
        "; the owner is not an admin of the organization, so an admin must first make them one "
        "(`korvella org member role {} {} admin`)",
        org_id, owner->user_id);
  }
  return text;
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
      left.push_back(projects[i].member_listed == false
                         ? other_owner_rekey_left(projects[i], org_id, user_id)
                         : other_owner_left(projects[i].owner, org_id, user_id));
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
