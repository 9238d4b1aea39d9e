#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/type_info.hpp"

// The document a user writes to replace a project's workflow states. It is
// input only: the label is plaintext here and is sealed before it is sent.
namespace korvella::records {

struct WorkflowSetState {
  std::optional<std::string> id;  // none: a new state
  std::string label;
  std::string behavior;  // "NotReady", "Ready", "Waiting", "Active"; not checked here
  std::optional<std::string> color;
  bool is_default = false;
};

struct WorkflowSetDocument {
  bool enabled = false;
  std::vector<WorkflowSetState> states;  // list order is display order
};

const json::RecordTable& record_table(json::Tag<WorkflowSetState>);
const json::RecordTable& record_table(json::Tag<WorkflowSetDocument>);

}  // namespace korvella::records
