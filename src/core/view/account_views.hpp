#pragma once

#include <nlohmann/json_fwd.hpp>

#include "records/account.hpp"

namespace korvella::core::view {

// {"displayName", "effectiveDisplayName", "email", "inboundSharePolicy"}; an
// absent e-mail or display name is null.
nlohmann::json account_profile_view(const records::AccountProfile& profile);

}  // namespace korvella::core::view
