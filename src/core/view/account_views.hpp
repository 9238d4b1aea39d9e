#pragma once

#include <nlohmann/json_fwd.hpp>

#include "records/account.hpp"

namespace korvella::core::view {

// {"displayName", "effectiveDisplayName", "email", "inboundSharePolicy"}; an
// absent e-mail or display name is null.
nlohmann::json account_profile_view(const records::AccountProfile& profile);

// {"activeTasks", "attachments", "habits", "projects", "tier"}: each counted
// quota {"limit", "remaining", "unlimited", "used"}, the storage quota
// {"limitBytes", "unlimited", "usedBytes"} (what is left of it is not shown).
nlohmann::json account_plan_view(const records::AccountPlan& plan);

}  // namespace korvella::core::view
