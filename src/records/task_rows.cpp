/*
 * Reads the short rows that go with a task, its subtasks and its labels, from JSON. One table per
 * record ties each key to a member and marks it required or defaulted; json::read does the
 * reading, for a single record or a bare array of them. A subtask row that has been read can then
 * be asked whether it recurs, which rests on two of its members and is decided by the shared
 * recurrence rule.
 */
#include "records/task_rows.hpp"

#include "records/recurrence.hpp"

namespace korvella::records {

const json::RecordTable& record_table(json::Tag<TaskSummary>) {
  using R = TaskSummary;
  using enum json::Presence;
  // The frequency is required while the series id is defaulted, so a row outside any series still
  // has a frequency for is_recurring to judge. The defaulted numbers "contentVersion" and
  // "sortOrder" start at 0 in the record, whereas "taskKeyNumber" and "seriesKeyEpoch" are
  // optionals, which keep an absent value apart from 0.
  static constexpr json::FieldSpec fields[] = {
      json::field<&R::id>("id", required),
      json::field<&R::encrypted_content>("encryptedContent", defaulted),
      json::field<&R::content_version>("contentVersion", defaulted),
      json::field<&R::is_completed>("isCompleted", required),
      json::field<&R::due_at>("dueAt", defaulted),
      json::field<&R::priority>("priority", required),
      json::field<&R::is_blocked>("isBlocked", defaulted),
      json::field<&R::workflow_state_id>("workflowStateId", defaulted),
      json::field<&R::task_key_project_id>("taskKeyProjectId", defaulted),
      json::field<&R::task_key_number>("taskKeyNumber", defaulted),
      json::field<&R::task_key_encrypted_prefix>("taskKeyEncryptedPrefix", defaulted),
      json::field<&R::recurrence_series_id>("recurrenceSeriesId", defaulted),
      json::field<&R::recurrence_frequency>("recurrenceFrequency", required),
      json::field<&R::series_key_epoch>("seriesKeyEpoch", defaulted),
      json::field<&R::resource_id>("resourceId", defaulted),
      json::field<&R::resource_kind>("resourceKind", defaulted),
      json::field<&R::assignee_user_id>("assigneeUserId", defaulted),
      json::field<&R::assignee_agent_id>("assigneeAgentId", defaulted),
      json::field<&R::assignee_display_name>("assigneeDisplayName", defaulted),
      json::field<&R::sort_order>("sortOrder", defaulted),
      json::field<&R::created_at>("createdAt", required),
      json::field<&R::completed_at>("completedAt", defaulted),
  };
  static constexpr json::RecordTable table{"TaskSummary", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<TaskLabel>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&TaskLabel::id>("id", required),
      json::field<&TaskLabel::encrypted_content>("encryptedContent", defaulted),
  };
  static constexpr json::RecordTable table{"TaskLabel", fields};
  return table;
}

json::ReadResult<TaskSummary> deserialize_task_summary(json::Reader& reader) {
  return json::read<TaskSummary>(reader);
}

json::ReadResult<std::vector<TaskSummary>> read_task_summary_array(json::Reader& reader) {
  return json::read<std::vector<TaskSummary>>(reader);
}

std::size_t task_summary_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<TaskSummary>{}), key);
}

json::ReadResult<TaskLabel> deserialize_task_label(json::Reader& reader) {
  return json::read<TaskLabel>(reader);
}

json::ReadResult<std::vector<TaskLabel>> read_task_label_array(json::Reader& reader) {
  return json::read<std::vector<TaskLabel>>(reader);
}

// Either member is enough: a series id with frequency "none" recurs, and so does "Weekly" without
// a series id; no series id and "None" does not.
bool is_recurring(const TaskSummary& row) {
  return recurs(row.recurrence_series_id, row.recurrence_frequency);
}

}  // namespace korvella::records
