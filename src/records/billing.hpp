#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/type_info.hpp"

// An organization's plan, seats, pooled storage and billing answers. Tier,
// status and timing words are the service's; the commands show them unchanged.
namespace korvella::records {

struct OrganizationPlan {
  std::string tier;
  std::int32_t seats = 0;
  std::int32_t seats_used = 0;
  std::int32_t seats_remaining = 0;
  std::int64_t storage_bytes_used = 0;
  std::int64_t storage_bytes_limit = 0;
  bool can_manage = false;
  bool billing_live_enabled = false;
  bool has_subscription = false;
  std::optional<std::string> billing_status;
  std::optional<std::string> current_period_end;
  std::optional<std::int32_t> pending_seats;
  std::optional<std::string> pending_seats_effective_at;
};

struct OrganizationBillingSeats {
  std::string timing;
  std::int32_t target_seats = 0;
  std::optional<std::string> effective_at;
};

struct OrganizationBillingChange {
  std::optional<std::string> ends_at;  // end of the paid period
};

// The address of a hosted checkout or billing-portal page, to be opened by the user.
struct OrganizationBillingSession {
  std::string url;
};

struct OrganizationBillingResume {
  std::optional<std::string> ends_at;
  std::optional<OrganizationBillingSeats> seat_change;
  std::optional<std::string> seat_change_error;  // the requested seat change was not made
  std::optional<std::string> seat_change_error_detail;
};

const json::RecordTable& record_table(json::Tag<OrganizationPlan>);
const json::RecordTable& record_table(json::Tag<OrganizationBillingSeats>);
const json::RecordTable& record_table(json::Tag<OrganizationBillingChange>);
const json::RecordTable& record_table(json::Tag<OrganizationBillingSession>);
const json::RecordTable& record_table(json::Tag<OrganizationBillingResume>);

std::size_t organization_plan_field_from_key(std::string_view key);

}  // namespace korvella::records
