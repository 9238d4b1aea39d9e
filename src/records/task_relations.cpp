/*
 * Maps the JSON of a task's relations onto records and reads it. Each record has a table that
 * pairs a key with the member it fills and says whether the key is required or defaulted. The
 * tables nest as the records do: three lists hold relations, and a relation holds a task for each
 * end. The reading functions pass the caller's reader to json::read for the type they return,
 * while the key lookups search these same tables rather than a list of their own.
 */
#include "records/task_relations.hpp"

namespace korvella::records {

const json::RecordTable& record_table(json::Tag<TaskRelationTask>) {
  using R = TaskRelationTask;
  using enum json::Presence;
  // Positions follow this order, counted from zero, and differ from other task tables:
  // "isCompleted" is at 2 here but at 3 in the TaskSummary table, so a position from one must not
  // be used with the other.
  static constexpr json::FieldSpec fields[] = {
      json::field<&R::id>("id", required),
      json::field<&R::encrypted_content>("encryptedContent", defaulted),
      json::field<&R::is_completed>("isCompleted", required),
      json::field<&R::due_at>("dueAt", defaulted),
      json::field<&R::duration_minutes>("durationMinutes", defaulted),
      json::field<&R::priority>("priority", required),
      json::field<&R::is_blocked>("isBlocked", defaulted),
      json::field<&R::recurrence_series_id>("recurrenceSeriesId", defaulted),
      json::field<&R::recurrence_frequency>("recurrenceFrequency", required),
      json::field<&R::task_key_project_id>("taskKeyProjectId", defaulted),
      json::field<&R::task_key_number>("taskKeyNumber", defaulted),
      json::field<&R::task_key_encrypted_prefix>("taskKeyEncryptedPrefix", defaulted),
      json::field<&R::resource_id>("resourceId", defaulted),
      json::field<&R::resource_kind>("resourceKind", defaulted),
      json::field<&R::assignee_user_id>("assigneeUserId", defaulted),
      json::field<&R::assignee_agent_id>("assigneeAgentId", defaulted),
      json::field<&R::assignee_display_name>("assigneeDisplayName", defaulted),
      json::field<&R::content_version>("contentVersion", defaulted),
      json::field<&R::created_at>("createdAt", required),
      json::field<&R::completed_at>("completedAt", defaulted),
  };
  // Static because the caller gets a reference, which has to stay valid after the return.
  static constexpr json::RecordTable table{"TaskRelationTask", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<TaskRelation>) {
  using R = TaskRelation;
  using enum json::Presence;
  // Both embedded tasks are required along with their ids; the sealed text is defaulted, so a
  // relation without a label can still be read.
  static constexpr json::FieldSpec fields[] = {
      json::field<&R::id>("id", required),
      json::field<&R::source_task_id>("sourceTaskId", required),
      json::field<&R::target_task_id>("targetTaskId", required),
      json::field<&R::kind>("kind", required),
      json::field<&R::encrypted_content>("encryptedContent", defaulted),
      json::field<&R::is_active_blocker>("isActiveBlocker", required),
      json::field<&R::source_task>("sourceTask", required),
      json::field<&R::target_task>("targetTask", required),
      json::field<&R::created_at>("createdAt", required),
  };
  static constexpr json::RecordTable table{"TaskRelation", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<TaskRelations>) {
  using R = TaskRelations;
  using enum json::Presence;
  // Every list is defaulted: an object with only "outgoing" leaves the other two vectors empty.
  static constexpr json::FieldSpec fields[] = {
      json::field<&R::outgoing>("outgoing", defaulted),
      json::field<&R::incoming>("incoming", defaulted),
      json::field<&R::active_blockers>("activeBlockers", defaulted),
  };
  static constexpr json::RecordTable table{"TaskRelations", fields};
  return table;
}

json::ReadResult<TaskRelations> deserialize_task_relations(json::Reader& reader) {
  return json::read<TaskRelations>(reader);
}

json::ReadResult<TaskRelation> deserialize_task_relation(json::Reader& reader) {
  return json::read<TaskRelation>(reader);
}

json::ReadResult<std::vector<TaskRelation>> read_task_relation_array(json::Reader& reader) {
  return json::read<std::vector<TaskRelation>>(reader);
}

json::ReadResult<TaskRelationTask> deserialize_task_relation_task(json::Reader& reader) {
  return json::read<TaskRelationTask>(reader);
}

// Searches the relation's own keys, not those of its embedded tasks: "createdAt" is at 8 in this
// table and at 18 in theirs.
std::size_t task_relation_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<TaskRelation>{}), key);
}

std::size_t task_relation_task_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<TaskRelationTask>{}), key);
}

}  // namespace korvella::records
