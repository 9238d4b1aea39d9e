#pragma once

#include <nlohmann/json_fwd.hpp>

#include "records/account.hpp"

namespace korvella::core::view {

// {"displayName", "effectiveDisplayName", "email", "inboundSharePolicy"}; an
// absent e-mail or display name is null.
nlohmann::json account_profile_view(const records::AccountProfile& profile);

// {"limit", "remaining", "unlimited", "used"}; an absent limit or remainder is null.
nlohmann::json plan_quota_view(const records::PlanQuota& quota);

}  // namespace korvella::core::view
