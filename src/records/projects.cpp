/*
 * Describes how projects, their sections and their workflow states are read from JSON. A project
 * nests lists of sections and states, and ProjectWorkflow carries the same state record, so a
 * change to the state table affects both answers. Sealed content passes through as text; nothing
 * is decrypted here.
 */
#include "records/projects.hpp"

#include "json/record.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<ProjectSection>) {
  using R = ProjectSection;
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::encrypted_content>("encryptedContent", defaulted),
  };
  static constexpr json::RecordTable table{"ProjectSection", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ProjectWorkflowState>) {
  using R = ProjectWorkflowState;
  // The behavior, sortOrder and isDefault keys are required, so a missing one is not taken for an
  // empty word, position 0 or a state that is not the default.
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::encrypted_content>("encryptedContent", defaulted),
      field<&R::behavior>("behavior", required),
      field<&R::color>("color", defaulted),
      field<&R::sort_order>("sortOrder", required),
      field<&R::is_default>("isDefault", required),
  };
  static constexpr json::RecordTable table{"ProjectWorkflowState", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<Project>) {
  using R = Project;
  // Only the id is required: {"id":"p1"} reads as a project with sort order 0, both switches off
  // and empty lists. Callers must therefore expect name and encrypted_content to be absent
  // together.
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::name>("name", defaulted),
      field<&R::encrypted_content>("encryptedContent", defaulted),
      field<&R::resource_id>("resourceId", defaulted),
      field<&R::org_id>("orgId", defaulted),
      field<&R::workflow_enabled>("workflowEnabled", defaulted),
      field<&R::sort_order>("sortOrder", defaulted),
      field<&R::task_keys_enabled>("taskKeysEnabled", defaulted),
      field<&R::encrypted_task_key_prefix>("encryptedTaskKeyPrefix", defaulted),
      field<&R::sections>("sections", defaulted),
      field<&R::workflow_states>("workflowStates", defaulted),
  };
  static constexpr json::RecordTable table{"Project", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ProjectWorkflow>) {
  using R = ProjectWorkflow;
  // The enabled flag is required here, though workflowEnabled on a project may be absent. A
  // missing states list reads as empty.
  static constexpr json::FieldSpec fields[] = {
      field<&R::project_id>("projectId", required),
      field<&R::enabled>("enabled", required),
      field<&R::states>("states", defaulted),
  };
  static constexpr json::RecordTable table{"ProjectWorkflow", fields};
  return table;
}

std::size_t project_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<Project>{}), key);
}

}  // namespace korvella::records
