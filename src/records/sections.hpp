#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/type_info.hpp"
#include "records/projects.hpp"

// A project's section catalogue and the outcome of replacing it.
namespace korvella::records {

struct ProjectSectionsState {
  std::string project_id;
  std::vector<ProjectSection> sections;
  std::string catalog_hash;  // opaque; a replacement names it to detect races
  // Any 32-bit value is kept; the section operations treat one outside the
  // range of key epochs as no valid epoch. None for a private project.
  std::optional<std::int32_t> current_key_epoch;
};

struct RemovedProjectSectionResult {
  std::string section_id;
  std::optional<std::string> move_to_section_id;  // none: the general bucket
  std::int32_t task_count = 0;
};

struct ReplaceProjectSectionsResponse {
  std::string project_id;
  std::vector<ProjectSection> sections;
  std::int32_t reassigned_task_count = 0;
  std::vector<RemovedProjectSectionResult> removed_sections;
};

const json::RecordTable& record_table(json::Tag<ProjectSectionsState>);
const json::RecordTable& record_table(json::Tag<RemovedProjectSectionResult>);
const json::RecordTable& record_table(json::Tag<ReplaceProjectSectionsResponse>);

}  // namespace korvella::records
