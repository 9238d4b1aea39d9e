#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "records/attachments.hpp"
#include "records/resource_kind.hpp"
#include "records/task_rows.hpp"

namespace korvella::records {

// A task as the task endpoints send it: plaintext metadata beside the sealed
// content and the sealed names of its project, section and task-key prefix.
// Times stay the service's text.
struct Task {
  std::string id;
  std::optional<std::string> encrypted_content;
  std::int32_t content_version = 0;
  bool is_completed = false;
  std::optional<std::string> canceled_at;
  std::optional<std::string> due_at;
  std::optional<std::int32_t> duration_minutes;
  std::string project_id;
  std::optional<std::string> project_encrypted_content;
  std::optional<std::string> project_resource_id;
  std::optional<std::string> project_section_id;
  std::optional<std::string> project_section_encrypted_content;
  std::optional<std::string> workflow_state_id;
  std::optional<std::string> task_key_project_id;
  std::optional<std::int64_t> task_key_number;
  std::optional<std::string> task_key_encrypted_prefix;
  std::optional<std::string> parent_task_id;
  std::optional<std::string> resource_id;
  std::optional<ResourceKind> resource_kind;
  std::optional<std::string> org_id;
  std::optional<std::string> assignee_user_id;
  std::optional<std::string> assignee_agent_id;
  std::optional<std::string> assignee_display_name;
  std::vector<TaskLabel> label_details;
  std::vector<TaskSummary> subtasks;
  std::vector<TaskAttachment> attachments;
  std::uint64_t subtask_count = 0;
  std::uint64_t completed_subtask_count = 0;
  std::uint64_t attachment_count = 0;
  std::string priority;
  bool is_blocked = false;
  std::optional<std::string> recurrence_series_id;
  std::string recurrence_frequency;
  std::int32_t recurrence_interval = 0;
  std::optional<std::int32_t> recurrence_days_mask;
  std::optional<std::string> recurrence_ends_on;
  std::optional<std::int32_t> recurrence_count;
  bool recurrence_from_completion = false;
  bool recurrence_paused = false;
  std::optional<std::int32_t> series_key_epoch;
  std::string created_at;
  std::optional<std::string> completed_at;
};

const json::RecordTable& record_table(json::Tag<Task>);

json::ReadResult<Task> deserialize_task(json::Reader& reader);
json::ReadResult<std::vector<Task>> read_task_array(json::Reader& reader);
std::size_t task_field_from_key(std::string_view key);

// A task recurs when it belongs to a series or its frequency is anything but
// "none" in any letter case.
bool is_recurring(const Task& task);

}  // namespace korvella::records
