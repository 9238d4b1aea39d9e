/*
 * Holds the JSON tables for an organization's plan and for the answers to billing requests, plus a
 * key lookup on the plan table. Dates, tiers and states are kept as text, so no step here parses
 * or validates them. The resume answer can contain a whole seat change, whose keys come from the
 * OrganizationBillingSeats table.
 */
#include "records/billing.hpp"

#include "json/record.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<OrganizationPlan>) {
  using R = OrganizationPlan;
  // The defaulted entries fall into two groups. Storage totals and flags are plain members, so a
  // missing storageBytesLimit reads as 0 and a missing canManage as false, just like those values
  // when sent. Billing status, period end and pending seats are optionals, where missing stays
  // distinct: no pendingSeats is not the same as 0 pending seats.
  static constexpr json::FieldSpec fields[] = {
      field<&R::tier>("tier", required),
      field<&R::seats>("seats", required),
      field<&R::seats_used>("seatsUsed", required),
      field<&R::seats_remaining>("seatsRemaining", required),
      field<&R::storage_bytes_used>("storageBytesUsed", defaulted),
      field<&R::storage_bytes_limit>("storageBytesLimit", defaulted),
      field<&R::can_manage>("canManage", defaulted),
      field<&R::billing_live_enabled>("billingLiveEnabled", defaulted),
      field<&R::has_subscription>("hasSubscription", defaulted),
      field<&R::billing_status>("billingStatus", defaulted),
      field<&R::current_period_end>("currentPeriodEnd", defaulted),
      field<&R::pending_seats>("pendingSeats", defaulted),
      field<&R::pending_seats_effective_at>("pendingSeatsEffectiveAt", defaulted),
  };
  static constexpr json::RecordTable table{"OrganizationPlan", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationBillingSeats>) {
  using R = OrganizationBillingSeats;
  // effectiveAt may be missing, but timing and targetSeats must be there, also when this record is
  // nested as seatChange in a resume answer.
  static constexpr json::FieldSpec fields[] = {
      field<&R::timing>("timing", required),
      field<&R::target_seats>("targetSeats", required),
      field<&R::effective_at>("effectiveAt", defaulted),
  };
  static constexpr json::RecordTable table{"OrganizationBillingSeats", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationBillingChange>) {
  // With its one field defaulted, an empty object is a valid answer and leaves ends_at empty.
  static constexpr json::FieldSpec fields[] = {
      field<&OrganizationBillingChange::ends_at>("endsAt", defaulted)};
  static constexpr json::RecordTable table{"OrganizationBillingChange", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationBillingSession>) {
  static constexpr json::FieldSpec fields[] = {field<&OrganizationBillingSession::url>("url", required)};
  static constexpr json::RecordTable table{"OrganizationBillingSession", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrganizationBillingResume>) {
  using R = OrganizationBillingResume;
  // No field is required, so callers must look at which optionals are filled: a resume may come
  // with a seat change, with a seat change error, or with neither.
  static constexpr json::FieldSpec fields[] = {
      field<&R::ends_at>("endsAt", defaulted),
      field<&R::seat_change>("seatChange", defaulted),
      field<&R::seat_change_error>("seatChangeError", defaulted),
      field<&R::seat_change_error_detail>("seatChangeErrorDetail", defaulted),
  };
  static constexpr json::RecordTable table{"OrganizationBillingResume", fields};
  return table;
}

// Looks the key up in the same table that reading uses, so a key renamed or added there is picked
// up here without a second list.
std::size_t organization_plan_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<OrganizationPlan>{}), key);
}

}  // namespace korvella::records
