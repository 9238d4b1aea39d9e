/*
 * Pins the exact JSON text that account profiles and plans become. Each test fills a record,
 * leaves some members unset and compares dump() as a string, so member names, nulls and the sorted
 * key order are checked together.
 */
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
  // Unset texts have to stay in the object as null; leaving the keys out would change this string.
  EXPECT_EQ(
      account_profile_view(profile).dump(),
      R"({"displayName":null,"effectiveDisplayName":"ann","email":null,"inboundSharePolicy":"Anyone"})");
  profile.email = "a@b.c";
  profile.display_name = "Ann";
  EXPECT_EQ(account_profile_view(profile)["email"], "a@b.c");
  EXPECT_EQ(account_profile_view(profile)["displayName"], "Ann");
}

TEST(AccountPlanView, CarriesEveryQuotaButWhatStorageHasLeft) {
  records::AccountPlan plan;
  plan.tier = "Pro";
  plan.active_tasks = {.used = 3, .limit = 50, .remaining = 47, .unlimited = false};
  plan.habits = {.used = 2, .limit = std::nullopt, .remaining = std::nullopt, .unlimited = true};
  plan.attachments = {.used_bytes = 10, .limit_bytes = 100, .remaining_bytes = 90, .unlimited = false};
  const json view = account_plan_view(plan);
  // remaining_bytes was 90 above, yet attachments has no member for it. projects was never
  // assigned, so it shows the record's defaults.
  EXPECT_EQ(view.dump(),
            R"({"activeTasks":{"limit":50,"remaining":47,"unlimited":false,"used":3},)"
            R"("attachments":{"limitBytes":100,"unlimited":false,"usedBytes":10},)"
            R"("habits":{"limit":null,"remaining":null,"unlimited":true,"used":2},)"
            R"("projects":{"limit":null,"remaining":null,"unlimited":false,"used":0},"tier":"Pro"})");
}

}  // namespace
}  // namespace korvella::core::view
