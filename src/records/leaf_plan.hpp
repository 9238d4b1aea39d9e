#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/type_info.hpp"

// The service's plan for giving a task in a shared project a key of its own.
// The reader takes any values; the rotation checks ids and epochs itself.
namespace korvella::records {

struct ProjectLeafPlanMember {
  std::string member_user_id;
  bool is_agent = false;
  bool can_write = false;
  bool can_comment = false;
  std::int32_t status_version = 0;
  std::optional<std::string> member_public_key_id;  // agents carry none
  std::string x25519_public_key;
};

// The task as the plan saw it; the rotation sends it back unchanged.
struct ProjectLeafSnapshot {
  std::int32_t content_version = 0;
  std::optional<std::string> parent_task_id;
  std::optional<std::string> resource_id;
};

struct ProjectLeafPlan {
  std::string task_id;
  std::string project_id;
  std::string owner_user_id;
  bool is_owner = false;
  std::int32_t parent_key_epoch = 0;
  std::optional<std::int32_t> current_child_key_epoch;
  std::int32_t proposed_child_key_epoch = 0;
  bool is_materialized = false;  // the task already has its own key
  ProjectLeafSnapshot snapshot;
  std::vector<std::string> recurrence_series_ids;
  std::vector<ProjectLeafPlanMember> direct_members;
};

const json::RecordTable& record_table(json::Tag<ProjectLeafPlanMember>);
const json::RecordTable& record_table(json::Tag<ProjectLeafSnapshot>);
const json::RecordTable& record_table(json::Tag<ProjectLeafPlan>);

std::size_t project_leaf_plan_member_field_from_key(std::string_view key);
std::size_t project_leaf_plan_field_from_key(std::string_view key);

}  // namespace korvella::records
