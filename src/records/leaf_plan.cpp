/*
 * Ties the JSON keys of a leaf plan, its task snapshot and its member list to struct members. The
 * plan's table is the entry point: reading its snapshot and directMembers brings in the other two
 * tables. These tables settle which keys must be present, not whether ids or epochs make sense, so
 * a plan that reads well still has to be checked before use.
 */
#include "records/leaf_plan.hpp"

#include "json/record.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<ProjectLeafPlanMember>) {
  using R = ProjectLeafPlanMember;
  // memberPublicKeyId may be missing because agents carry none. The table does not tie this to
  // isAgent, so a member who is not an agent also reads without one.
  static constexpr json::FieldSpec fields[] = {
      field<&R::member_user_id>("memberUserId", required),
      field<&R::is_agent>("isAgent", required),
      field<&R::can_write>("canWrite", required),
      field<&R::can_comment>("canComment", required),
      field<&R::status_version>("statusVersion", required),
      field<&R::member_public_key_id>("memberPublicKeyId", defaulted),
      field<&R::x25519_public_key>("x25519PublicKey", required),
  };
  static constexpr json::RecordTable table{"ProjectLeafPlanMember", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ProjectLeafSnapshot>) {
  using R = ProjectLeafSnapshot;
  static constexpr json::FieldSpec fields[] = {
      field<&R::content_version>("contentVersion", required),
      field<&R::parent_task_id>("parentTaskId", defaulted),
      field<&R::resource_id>("resourceId", defaulted),
  };
  static constexpr json::RecordTable table{"ProjectLeafSnapshot", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ProjectLeafPlan>) {
  using R = ProjectLeafPlan;
  // A missing currentChildKeyEpoch stays empty, which keeps "no epoch given" apart from epoch 0.
  // The snapshot itself is required, though two of its three keys may be missing; absent series or
  // member lists read as empty.
  static constexpr json::FieldSpec fields[] = {
      field<&R::task_id>("taskId", required),
      field<&R::project_id>("projectId", required),
      field<&R::owner_user_id>("ownerUserId", required),
      field<&R::is_owner>("isOwner", required),
      field<&R::parent_key_epoch>("parentKeyEpoch", required),
      field<&R::current_child_key_epoch>("currentChildKeyEpoch", defaulted),
      field<&R::proposed_child_key_epoch>("proposedChildKeyEpoch", required),
      field<&R::is_materialized>("isMaterialized", required),
      field<&R::snapshot>("snapshot", required),
      field<&R::recurrence_series_ids>("recurrenceSeriesIds", defaulted),
      field<&R::direct_members>("directMembers", defaulted),
  };
  static constexpr json::RecordTable table{"ProjectLeafPlan", fields};
  return table;
}

// Positions run from 0 for memberUserId to 6 for x25519PublicKey; an unknown key gives 7.
std::size_t project_leaf_plan_member_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<ProjectLeafPlanMember>{}), key);
}

// Positions run from 0 for taskId to 10 for directMembers; an unknown key gives 11.
std::size_t project_leaf_plan_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<ProjectLeafPlan>{}), key);
}

}  // namespace korvella::records
