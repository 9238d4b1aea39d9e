#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/secret.hpp"
#include "json/record.hpp"

// The document a user writes to replace a project's workflow states. It is
// input only: the label is plaintext here and is sealed before it is sent.
namespace korvella::records {

struct WorkflowSetState {
  std::optional<std::string> id;  // none: a new state
  SecretString label;             // user content: sealed before it leaves the device
  std::string behavior;           // "NotReady", "Ready", "Waiting", "Active"; not checked here
  std::optional<std::string> color;
  bool is_default = false;
};

struct WorkflowSetDocument {
  bool enabled = false;
  std::vector<WorkflowSetState> states;  // list order is display order
};

const json::RecordTable& record_table(json::Tag<WorkflowSetState>);
const json::RecordTable& record_table(json::Tag<WorkflowSetDocument>);

json::ReadResult<WorkflowSetState> deserialize_workflow_set_state(json::Reader& reader);
json::ReadResult<std::vector<WorkflowSetState>> read_workflow_set_state_array(json::Reader& reader);
json::ReadResult<WorkflowSetDocument> deserialize_workflow_set_document(json::Reader& reader);

}  // namespace korvella::records
