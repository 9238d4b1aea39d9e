#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "records/resource_kind.hpp"

namespace korvella::records {

// One subtask as a row: the element of a task's `subtasks`, and the answer of
// the subtasks listing.
struct TaskSummary {
  std::string id;
  std::optional<std::string> encrypted_content;
  std::int32_t content_version = 0;
  bool is_completed = false;
  std::optional<std::string> due_at;
  std::string priority;
  bool is_blocked = false;
  std::optional<std::string> workflow_state_id;
  std::optional<std::string> task_key_project_id;
  std::optional<std::int64_t> task_key_number;
  std::optional<std::string> task_key_encrypted_prefix;
  std::optional<std::string> recurrence_series_id;
  std::string recurrence_frequency;
  std::optional<std::int32_t> series_key_epoch;
  std::optional<std::string> resource_id;
  std::optional<ResourceKind> resource_kind;
  std::optional<std::string> assignee_user_id;
  std::optional<std::string> assignee_agent_id;
  std::optional<std::string> assignee_display_name;
  std::int32_t sort_order = 0;
  std::string created_at;
  std::optional<std::string> completed_at;
};

// One label on a task: its id and sealed name.
struct TaskLabel {
  std::string id;
  std::optional<std::string> encrypted_content;
};

const json::RecordTable& record_table(json::Tag<TaskSummary>);
const json::RecordTable& record_table(json::Tag<TaskLabel>);

json::ReadResult<TaskSummary> deserialize_task_summary(json::Reader& reader);
json::ReadResult<std::vector<TaskSummary>> read_task_summary_array(json::Reader& reader);
std::size_t task_summary_field_from_key(std::string_view key);

json::ReadResult<TaskLabel> deserialize_task_label(json::Reader& reader);
json::ReadResult<std::vector<TaskLabel>> read_task_label_array(json::Reader& reader);

// A row recurs when it belongs to a series or its frequency is anything but
// "none" in any letter case.
bool is_recurring(const TaskSummary& row);

}  // namespace korvella::records
