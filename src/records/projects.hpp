#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/type_info.hpp"

// Projects as the service sends them. Names, labels and task-key prefixes
// travel sealed and are kept here as the opaque text of a sealed blob.
namespace korvella::records {

struct ProjectSection {
  std::string id;
  std::optional<std::string> encrypted_content;
};

struct ProjectWorkflowState {
  std::string id;
  std::optional<std::string> encrypted_content;
  std::string behavior;
  std::optional<std::string> color;
  std::int32_t sort_order = 0;
  bool is_default = false;
};

struct Project {
  std::string id;
  std::optional<std::string> name;  // a plaintext name, for a project not sealed
  std::optional<std::string> encrypted_content;
  std::optional<std::string> resource_id;  // none for a private project
  std::optional<std::string> org_id;       // none for a personal project
  bool workflow_enabled = false;
  std::int32_t sort_order = 0;
  bool task_keys_enabled = false;
  std::optional<std::string> encrypted_task_key_prefix;
  std::vector<ProjectSection> sections;
  std::vector<ProjectWorkflowState> workflow_states;
};

// The answer for a project's workflow states.
struct ProjectWorkflow {
  std::string project_id;
  bool enabled = false;
  std::vector<ProjectWorkflowState> states;
};

const json::RecordTable& record_table(json::Tag<ProjectSection>);
const json::RecordTable& record_table(json::Tag<ProjectWorkflowState>);
const json::RecordTable& record_table(json::Tag<Project>);
const json::RecordTable& record_table(json::Tag<ProjectWorkflow>);

std::size_t project_field_from_key(std::string_view key);

}  // namespace korvella::records
