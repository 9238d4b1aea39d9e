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

// A task at one end of a relation, embedded so that it can be shown with its
// opened title. Its keys are those of Task; its positions are its own.
struct TaskRelationTask {
  std::string id;
  std::optional<std::string> encrypted_content;
  bool is_completed = false;
  std::optional<std::string> due_at;
  std::optional<std::int32_t> duration_minutes;
  std::string priority;
  bool is_blocked = false;
  std::optional<std::string> recurrence_series_id;
  std::string recurrence_frequency;
  std::optional<std::string> task_key_project_id;
  std::optional<std::int64_t> task_key_number;
  std::optional<std::string> task_key_encrypted_prefix;
  std::optional<std::string> resource_id;
  std::optional<ResourceKind> resource_kind;
  std::optional<std::string> assignee_user_id;
  std::optional<std::string> assignee_agent_id;
  std::optional<std::string> assignee_display_name;
  std::int32_t content_version = 0;
  std::string created_at;
  std::optional<std::string> completed_at;
};

// One typed relation. `kind` is the service's text, taken as sent; a "Custom"
// relation carries its sealed label in `encrypted_content`.
struct TaskRelation {
  std::string id;
  std::string source_task_id;
  std::string target_task_id;
  std::string kind;
  std::optional<std::string> encrypted_content;
  bool is_active_blocker = false;
  TaskRelationTask source_task;
  TaskRelationTask target_task;
  std::string created_at;
};

// Every relation of one task.
struct TaskRelations {
  std::vector<TaskRelation> outgoing;
  std::vector<TaskRelation> incoming;
  std::vector<TaskRelation> active_blockers;
};

const json::RecordTable& record_table(json::Tag<TaskRelationTask>);
const json::RecordTable& record_table(json::Tag<TaskRelation>);
const json::RecordTable& record_table(json::Tag<TaskRelations>);

json::ReadResult<TaskRelations> deserialize_task_relations(json::Reader& reader);
json::ReadResult<TaskRelation> deserialize_task_relation(json::Reader& reader);
json::ReadResult<std::vector<TaskRelation>> read_task_relation_array(json::Reader& reader);
json::ReadResult<TaskRelationTask> deserialize_task_relation_task(json::Reader& reader);
std::size_t task_relation_field_from_key(std::string_view key);
std::size_t task_relation_task_field_from_key(std::string_view key);

}  // namespace korvella::records
