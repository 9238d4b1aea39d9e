#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "records/account.hpp"
#include "records/planning.hpp"
#include "records/sync_changes.hpp"
#include "endpoints/operation.hpp"

// The account (plan, profile, share policy, deletion), the planning summary and
// the change feed.

namespace korvella::endpoints {

// clang-format off
#define KORVELLA_ACCOUNT_ENDPOINTS(ROW)                                          \
  ROW(get_account_plan,    Get, "/api/account/plan",    records::AccountPlan)     \
  ROW(get_account_profile, Get, "/api/account/profile", records::AccountProfile)
// clang-format on

KORVELLA_ACCOUNT_ENDPOINTS(KORVELLA_DECLARE_OPERATION)

inline constexpr Endpoint k_account_endpoints[] = {KORVELLA_ACCOUNT_ENDPOINTS(KORVELLA_LIST_ENDPOINT)};

// PUT /api/account/profile with {"displayName": name}; no name sends null,
// which clears the chosen display name.
[[nodiscard]] Result<records::AccountProfile> set_account_display_name(
    api::TokenSession& session, std::optional<std::string_view> display_name);

// PUT /api/account/inbound-share-policy with {"policy": policy}.
[[nodiscard]] Result<records::AccountProfile> set_inbound_share_policy(api::TokenSession& session,
                                                                       std::string_view policy);

// DELETE /api/account with {"authSecret": secret}, the secret a password
// login sends. The body is written straight into wiping memory.
[[nodiscard]] Result<void> delete_account(api::TokenSession& session, std::string_view auth_secret);

// GET /api/planning/summary, with "date" (YYYY-MM-DD) when given.
[[nodiscard]] Result<records::PlanningSummary> get_planning_summary(
    api::TokenSession& session, std::optional<std::string_view> date = std::nullopt);

// GET /api/sync/changes?since={position}; a negative position is sent as 0.
[[nodiscard]] Result<records::SyncChanges> list_sync_changes(api::TokenSession& session, std::int64_t since);

}  // namespace korvella::endpoints
