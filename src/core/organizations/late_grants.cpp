#include "core/organizations/late_grants.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "core/organizations/org_projects.hpp"
#include "core/trust/peer_pins.hpp"
#include "core/view/sharing_views.hpp"

namespace korvella::core::organizations {

Result<std::vector<LateGrant>> grants_the_advance_missed(session::Session& session,
                                                         std::string_view project_id,
                                                         std::string_view excluded_user_id,
                                                         std::span<const std::string> accounted,
                                                         std::int32_t epoch) {
  TRY_ASSIGN(const auto live, org_project_live_grants(session, project_id, excluded_user_id));
  std::vector<LateGrant> late;
  for (const auto& grant : live) {
    if (!grant.member_email || grant.key_epoch >= epoch) continue;
    const std::string pinned = trust::pinned_email_of(*grant.member_email);
    const bool known = std::ranges::any_of(
        accounted, [&](const std::string& email) { return trust::pinned_email_of(email) == pinned; });
    if (known) continue;
    late.push_back(
        {grant.id, *grant.member_email,
         std::string(view::share_role_name(view::role_of_flags(grant.can_write, grant.can_comment))), epoch});
  }
  return late;
}

std::string late_grant_finish(std::string_view project_id, const LateGrant& grant) {
  return fmt::format(
      "`korvella share revoke {}`, then `korvella share project {} {} --role {}`, gives them every epoch",
      grant.grant_id, project_id, grant.email, grant.role);
}

nlohmann::json late_grants_view(std::string_view project_id, std::span<const LateGrant> grants) {
  nlohmann::json view = nlohmann::json::array();
  for (const auto& grant : grants) {
    view.push_back({{"grantId", grant.grant_id},
                    {"email", grant.email},
                    {"lacksEpoch", grant.missed_epoch},
                    {"keyFingerprint", grant.fingerprint},
                    {"firstSeen", grant.first_seen},
                    {"finish", late_grant_finish(project_id, grant)}});
  }
  return view;
}

std::optional<std::string> late_grants_text(const nlohmann::json& rows) {
  if (!rows.is_array()) return std::nullopt;
  std::vector<std::string> named;
  for (const auto& row : rows) {
    const auto late = row.find("lateGrants");
    if (late == row.end() || !late->is_array()) continue;
    for (const auto& grant : *late) {
      // Without a fingerprint no advance reached them yet: the row's error
      // says that a re-run does.
      const std::string fingerprint = grant.value("keyFingerprint", "");
      const std::string advanced =
          fingerprint.empty() ? ""
                              : fmt::format(", so it was advanced once more for them too (key fingerprint {}{})",
                                            fingerprint, grant.value("firstSeen", false) ? ", first seen" : "");
      named.push_back(fmt::format(
          "project {} was shared with {} (grant {}) while this command advanced its key{}, and they lack its "
          "epoch {}: what is sealed under it does not open for them; {}",
          row.value("projectId", ""), grant.value("email", ""), grant.value("grantId", ""), advanced,
          grant.value("lacksEpoch", 0), grant.value("finish", "")));
    }
  }
  if (named.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(named, "; "));
}

}  // namespace korvella::core::organizations
