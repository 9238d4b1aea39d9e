#include "core/view/account_views.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace korvella::core::view {
namespace {

using nlohmann::json;

TEST(AccountProfileView, AbsentTextsAreNull) {
  records::AccountProfile profile;
  profile.effective_display_name = "ann";
  profile.inbound_share_policy = "Anyone";
  EXPECT_EQ(
      account_profile_view(profile).dump(),
      R"({"displayName":null,"effectiveDisplayName":"ann","email":null,"inboundSharePolicy":"Anyone"})");
  profile.email = "a@b.c";
  profile.display_name = "Ann";
  EXPECT_EQ(account_profile_view(profile)["email"], "a@b.c");
  EXPECT_EQ(account_profile_view(profile)["displayName"], "Ann");
}

}  // namespace
}  // namespace korvella::core::view
