/*
 * Maps the account's plan and profile records to their JSON keys, with one constant table per
 * record. The Tag argument carries no data: its type alone picks the overload. Each call returns a
 * reference to a table with static storage, so the reference stays valid after the return.
 * AccountPlan holds quota records as members, so the nested objects are described by the quota
 * tables rather than spelled out again in its own.
 */
#include "records/account.hpp"

#include "json/record.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<PlanQuota>) {
  using R = PlanQuota;
  // With {"used":3,"unlimited":true}, limit and remaining stay empty optionals, which keeps "not
  // sent" apart from a limit of 0.
  static constexpr json::FieldSpec fields[] = {
      field<&R::used>("used", required),
      field<&R::limit>("limit", defaulted),
      field<&R::remaining>("remaining", defaulted),
      field<&R::unlimited>("unlimited", required),
  };
  static constexpr json::RecordTable table{"PlanQuota", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<PlanStorageQuota>) {
  using R = PlanStorageQuota;
  static constexpr json::FieldSpec fields[] = {
      field<&R::used_bytes>("usedBytes", required),
      field<&R::limit_bytes>("limitBytes", defaulted),
      field<&R::remaining_bytes>("remainingBytes", defaulted),
      field<&R::unlimited>("unlimited", required),
  };
  static constexpr json::RecordTable table{"PlanStorageQuota", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<AccountPlan>) {
  using R = AccountPlan;
  static constexpr json::FieldSpec fields[] = {
      field<&R::tier>("tier", required),
      field<&R::active_tasks>("activeTasks", required),
      field<&R::projects>("projects", required),
      field<&R::habits>("habits", required),
      field<&R::attachments>("attachments", required),
  };
  static constexpr json::RecordTable table{"AccountPlan", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<AccountProfile>) {
  using R = AccountProfile;
  // displayName may be missing but effectiveDisplayName may not, so there is a name to show even
  // for an account that has chosen none.
  static constexpr json::FieldSpec fields[] = {
      field<&R::email>("email", defaulted),
      field<&R::display_name>("displayName", defaulted),
      field<&R::effective_display_name>("effectiveDisplayName", required),
      field<&R::inbound_share_policy>("inboundSharePolicy", required),
  };
  static constexpr json::RecordTable table{"AccountProfile", fields};
  return table;
}

}  // namespace korvella::records
