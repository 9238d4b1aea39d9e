/*
 * Pins the HTTP request that each account, planning and sync call makes: its method, its path with
 * query, and its JSON body if it has one. The rows are built by one function, which is used twice:
 * it is registered with the shared harness, and its result is checked against the endpoint table
 * of the account module.
 */
#include "endpoints/account.hpp"

#include <gtest/gtest.h>

#include "support/endpoint_harness.hpp"

namespace korvella::endpoints {
namespace {

using namespace testing;

// A row holds a label, the call, the method, the path and the body, with nullopt for no body. The
// call is wrapped by the type of record it returns, or by nothing() if it returns none.
std::vector<EndpointRow> account_rows() {
  using records::AccountProfile;
  // Some rows fix edge cases: a cleared display name is sent as null and not left out, quotes in a
  // name are escaped, a summary without a day has no query, and a negative sync position such as
  // -5 is sent as 0.
  return {
      {"get_account_plan", record<records::AccountPlan>([](auto& s, auto) { return get_account_plan(s); }),
       "GET", "/api/account/plan", std::nullopt, Special::none, false},
      {"get_account_profile", record<AccountProfile>([](auto& s, auto) { return get_account_profile(s); }),
       "GET", "/api/account/profile", std::nullopt, Special::none, false},
      {"set_account_display_name",
       record<AccountProfile>([](auto& s, auto) { return set_account_display_name(s, "Ada \"L\""); }), "PUT",
       "/api/account/profile", R"({"displayName":"Ada \"L\""})", Special::none, false},
      {"set_account_display_name cleared",
       record<AccountProfile>([](auto& s, auto) { return set_account_display_name(s, std::nullopt); }), "PUT",
       "/api/account/profile", R"({"displayName":null})", Special::none, false},
      {"set_inbound_share_policy",
       record<AccountProfile>([](auto& s, auto) { return set_inbound_share_policy(s, "KnownContactsOnly"); }),
       "PUT", "/api/account/inbound-share-policy", R"({"policy":"KnownContactsOnly"})", Special::none, false},
      {"delete_account", nothing([](auto& s, auto) { return delete_account(s, "c2VjcmV0"); }), "DELETE",
       "/api/account", R"({"authSecret":"c2VjcmV0"})", Special::none, false},
      {"get_planning_summary",
       record<records::PlanningSummary>([](auto& s, auto) { return get_planning_summary(s); }), "GET",
       "/api/planning/summary", std::nullopt, Special::none, false},
      {"get_planning_summary for a day",
       record<records::PlanningSummary>([](auto& s, auto) { return get_planning_summary(s, "2026-01-05"); }),
       "GET", "/api/planning/summary?date=2026-01-05", std::nullopt, Special::none, false},
      {"list_sync_changes",
       record<records::SyncChanges>([](auto& s, auto) { return list_sync_changes(s, 42); }), "GET",
       "/api/sync/changes?since=42", std::nullopt, Special::none, false},
      {"list_sync_changes from before the start",
       record<records::SyncChanges>([](auto& s, auto) { return list_sync_changes(s, -5); }), "GET",
       "/api/sync/changes?since=0", std::nullopt, Special::none, false},
  };
}

// Runs during static initialization, before the tests start. It passes the function and not its
// rows; the attribute stops warnings about a constant that is not read.
[[maybe_unused]] const bool k_account_rows_registered = register_rows(&account_rows);

TEST(AccountEndpoints, EveryOperationAsTheTableSays) {
  const auto rows = account_rows();
  expect_endpoint_table(k_account_endpoints, rows);
}

}  // namespace
}  // namespace korvella::endpoints
