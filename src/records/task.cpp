/*
 * Ties a task's JSON keys to the members of Task, reads single tasks and arrays of them, and
 * answers whether a task recurs. The constant table serves the key lookup as well as reading,
 * while json::read does the parsing and its result goes back to the caller unchanged. Labels,
 * subtasks and attachments are records of their own, nested in the task as lists.
 */
#include "records/task.hpp"

#include "records/recurrence.hpp"

namespace korvella::records {

const json::RecordTable& record_table(json::Tag<Task>) {
  using R = Task;
  using enum json::Presence;
  // Six keys are required: id, isCompleted, projectId, priority, recurrenceFrequency and
  // createdAt. The three counts name json::Usize explicitly instead of leaving the choice to the
  // member's type. A member added to Task needs an entry here to be read, and a visit in members()
  // of task_packing.cpp to survive packing.
  static constexpr json::FieldSpec fields[] = {
      json::field<&R::id>("id", required),
      json::field<&R::encrypted_content>("encryptedContent", defaulted),
      json::field<&R::content_version>("contentVersion", defaulted),
      json::field<&R::is_completed>("isCompleted", required),
      json::field<&R::canceled_at>("canceledAt", defaulted),
      json::field<&R::due_at>("dueAt", defaulted),
      json::field<&R::duration_minutes>("durationMinutes", defaulted),
      json::field<&R::project_id>("projectId", required),
      json::field<&R::project_encrypted_content>("projectEncryptedContent", defaulted),
      json::field<&R::project_resource_id>("projectResourceId", defaulted),
      json::field<&R::project_section_id>("projectSectionId", defaulted),
      json::field<&R::project_section_encrypted_content>("projectSectionEncryptedContent", defaulted),
      json::field<&R::workflow_state_id>("workflowStateId", defaulted),
      json::field<&R::task_key_project_id>("taskKeyProjectId", defaulted),
      json::field<&R::task_key_number>("taskKeyNumber", defaulted),
      json::field<&R::task_key_encrypted_prefix>("taskKeyEncryptedPrefix", defaulted),
      json::field<&R::parent_task_id>("parentTaskId", defaulted),
      json::field<&R::resource_id>("resourceId", defaulted),
      json::field<&R::resource_kind>("resourceKind", defaulted),
      json::field<&R::org_id>("orgId", defaulted),
      json::field<&R::assignee_user_id>("assigneeUserId", defaulted),
      json::field<&R::assignee_agent_id>("assigneeAgentId", defaulted),
      json::field<&R::assignee_display_name>("assigneeDisplayName", defaulted),
      json::field<&R::label_details>("labelDetails", defaulted),
      json::field<&R::subtasks>("subtasks", defaulted),
      json::field<&R::attachments>("attachments", defaulted),
      json::field<&R::subtask_count, json::Usize>("subtaskCount", defaulted),
      json::field<&R::completed_subtask_count, json::Usize>("completedSubtaskCount", defaulted),
      json::field<&R::attachment_count, json::Usize>("attachmentCount", defaulted),
      json::field<&R::priority>("priority", required),
      json::field<&R::is_blocked>("isBlocked", defaulted),
      json::field<&R::recurrence_series_id>("recurrenceSeriesId", defaulted),
      json::field<&R::recurrence_frequency>("recurrenceFrequency", required),
      json::field<&R::recurrence_interval>("recurrenceInterval", defaulted),
      json::field<&R::recurrence_days_mask>("recurrenceDaysMask", defaulted),
      json::field<&R::recurrence_ends_on>("recurrenceEndsOn", defaulted),
      json::field<&R::recurrence_count>("recurrenceCount", defaulted),
      json::field<&R::recurrence_from_completion>("recurrenceFromCompletion", defaulted),
      json::field<&R::recurrence_paused>("recurrencePaused", defaulted),
      json::field<&R::series_key_epoch>("seriesKeyEpoch", defaulted),
      json::field<&R::created_at>("createdAt", required),
      json::field<&R::completed_at>("completedAt", defaulted),
  };
  static constexpr json::RecordTable table{"Task", fields};
  return table;
}

json::ReadResult<Task> deserialize_task(json::Reader& reader) { return json::read<Task>(reader); }

json::ReadResult<std::vector<Task>> read_task_array(json::Reader& reader) {
  // Reads a bare array of tasks, each element under the same table as a single task.
  return json::read<std::vector<Task>>(reader);
}

std::size_t task_field_from_key(std::string_view key) {
  // Looks the key up by its JSON spelling, such as "dueAt", not by the member name due_at.
  return json::field_from_key(record_table(json::Tag<Task>{}), key);
}

// recurs() gets only the series id and the frequency, so the pause flag, the end date and the
// count play no part: a task in a paused series still counts as recurring.
bool is_recurring(const Task& task) { return recurs(task.recurrence_series_id, task.recurrence_frequency); }

}  // namespace korvella::records
