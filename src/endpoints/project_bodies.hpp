#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "endpoints/body_table.hpp"

// The bodies of the project, section, workflow and personal-label writes.
// Names are sealed `NamedContent` blobs; ids, order, flags, colours and key
// epochs are plaintext.

namespace korvella::endpoints {

// A section, or a habit checklist item: an id and its sealed content.
struct SealedEntry {
  std::optional<std::string> id;
  std::string encrypted_content;
};

struct CreateProjectRequest {
  std::string id;
  std::string encrypted_content;
  std::optional<std::vector<SealedEntry>> encrypted_sections;
  std::optional<bool> task_keys_enabled;
  std::optional<std::string> encrypted_task_key_prefix;
};

struct UpdateProjectRequest {
  std::string encrypted_content;
  std::optional<bool> task_keys_enabled;
  std::optional<std::string> encrypted_task_key_prefix;
};

// A project's names sealed again under its shared key.
struct RekeyProjectRequest {
  std::string encrypted_content;
  std::vector<SealedEntry> encrypted_sections;
  std::optional<std::string> encrypted_task_key_prefix;  // null when the project has none
};

struct RemovedSectionItem {
  std::string section_id;
  std::optional<std::string> move_to_section_id;  // null: to the project's general place
};

struct ReplaceProjectSectionsRequest {
  std::string operation_id;
  std::string expected_catalog_hash;
  std::optional<std::int32_t> expected_key_epoch;  // null for a private project
  std::vector<SealedEntry> sections;
  std::vector<RemovedSectionItem> removed_sections;
};

struct WorkflowStateWrite {
  std::string id;
  std::string encrypted_content;
  std::string behavior;
  bool is_default = false;
  std::optional<std::string> color;
};

struct ReplaceWorkflowStatesRequest {
  bool enabled = false;
  std::vector<WorkflowStateWrite> states;
};

struct ReorderProjectsRequest {
  std::vector<std::string> ordered_project_ids;
};

// A personal label's create (with its new id) or rename (id in the path).
struct WriteLabelRequest {
  std::string encrypted_content;
  std::optional<std::string> id;
};

struct MergeLabelRequest {
  std::string target_label_id;
};

const BodyTable& body_table(BodyTag<SealedEntry>);
const BodyTable& body_table(BodyTag<CreateProjectRequest>);
const BodyTable& body_table(BodyTag<UpdateProjectRequest>);
const BodyTable& body_table(BodyTag<RekeyProjectRequest>);
const BodyTable& body_table(BodyTag<RemovedSectionItem>);
const BodyTable& body_table(BodyTag<ReplaceProjectSectionsRequest>);
const BodyTable& body_table(BodyTag<WorkflowStateWrite>);
const BodyTable& body_table(BodyTag<ReplaceWorkflowStatesRequest>);
const BodyTable& body_table(BodyTag<ReorderProjectsRequest>);
const BodyTable& body_table(BodyTag<WriteLabelRequest>);
const BodyTable& body_table(BodyTag<MergeLabelRequest>);

inline constexpr BodyWriter<CreateProjectRequest> json_body_create_project_request;
inline constexpr BodyWriter<UpdateProjectRequest> json_body_update_project_request;
inline constexpr BodyWriter<RekeyProjectRequest> json_body_rekey_project_request;
inline constexpr BodyWriter<ReplaceProjectSectionsRequest> json_body_replace_project_sections_request;
inline constexpr BodyWriter<ReplaceWorkflowStatesRequest> json_body_replace_workflow_states_request;
inline constexpr BodyWriter<ReorderProjectsRequest> json_body_reorder_projects_request;
inline constexpr BodyWriter<WriteLabelRequest> json_body_write_label_request;
inline constexpr BodyWriter<MergeLabelRequest> json_body_merge_label_request;

}  // namespace korvella::endpoints
