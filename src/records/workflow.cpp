/*
 * Reads the document that replaces a project's workflow states, using one key table for the
 * document and one for each state in its list.
 */
#include "records/workflow.hpp"

#include "json/codec.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<WorkflowSetState>) {
  using R = WorkflowSetState;
  // Only the label and the behavior are required. The id is defaulted because a new state has none
  // yet, and the behavior is read as plain text, so an unknown word is not refused by this table.
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", defaulted),
      field<&R::label>("label", required),
      field<&R::behavior>("behavior", required),
      field<&R::color>("color", defaulted),
      field<&R::is_default>("isDefault", defaulted),
  };
  static constexpr json::RecordTable table{"WorkflowSetState", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<WorkflowSetDocument>) {
  using R = WorkflowSetDocument;
  // The states are defaulted, so {"enabled": false} is a complete document with an empty list.
  static constexpr json::FieldSpec fields[] = {
      field<&R::enabled>("enabled", required),
      field<&R::states>("states", defaulted),
  };
  static constexpr json::RecordTable table{"WorkflowSetDocument", fields};
  return table;
}

json::ReadResult<WorkflowSetState> deserialize_workflow_set_state(json::Reader& reader) {
  return json::read<WorkflowSetState>(reader);
}
json::ReadResult<std::vector<WorkflowSetState>> read_workflow_set_state_array(json::Reader& reader) {
  return json::read<std::vector<WorkflowSetState>>(reader);
}
json::ReadResult<WorkflowSetDocument> deserialize_workflow_set_document(json::Reader& reader) {
  return json::read<WorkflowSetDocument>(reader);
}

}  // namespace korvella::records
