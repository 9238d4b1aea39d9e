/*
 * Lays account records out as JSON objects with a fixed set of keys, so an absent optional value
 * shows as null and its key stays. The profile is flat, while the plan nests one object per quota.
 */
#include "core/view/account_views.hpp"

#include <nlohmann/json.hpp>

#include "core/view/json_values.hpp"

namespace korvella::core::view {

nlohmann::json account_profile_view(const records::AccountProfile& profile) {
  return {
      {"displayName", text_or_null(profile.display_name)},
      {"effectiveDisplayName", profile.effective_display_name},
      {"email", text_or_null(profile.email)},
      {"inboundSharePolicy", profile.inbound_share_policy},
  };
}

namespace {

// The human printer's quota_line looks these four keys up by name, so a renamed key changes the
// printed text as well.
nlohmann::json quota_view(const records::PlanQuota& quota) {
  return {
      {"limit", value_or_null(quota.limit)},
      {"remaining", value_or_null(quota.remaining)},
      {"unlimited", quota.unlimited},
      {"used", quota.used},
  };
}

}  // namespace

// Storage is written out by hand because its keys carry the unit, which quota_view cannot give.
nlohmann::json account_plan_view(const records::AccountPlan& plan) {
  return {
      {"activeTasks", quota_view(plan.active_tasks)},
      {"attachments",
       {{"limitBytes", value_or_null(plan.attachments.limit_bytes)},
        {"unlimited", plan.attachments.unlimited},
        {"usedBytes", plan.attachments.used_bytes}}},
      {"habits", quota_view(plan.habits)},
      {"projects", quota_view(plan.projects)},
      {"tier", plan.tier},
  };
}

}  // namespace korvella::core::view
