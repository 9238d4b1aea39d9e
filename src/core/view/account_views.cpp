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

}  // namespace korvella::core::view
