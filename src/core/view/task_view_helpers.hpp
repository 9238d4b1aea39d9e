#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/view/sealed_content.hpp"
#include "core/view/view_keys.hpp"
#include "core/view/view_markers.hpp"
#include "records/projects.hpp"
#include "records/task_rows.hpp"

namespace korvella::core::view {

// The display task key "{prefix}-{number}" of a task or row; a prefix that does
// not open is reported under `field` in the status of the view being built.
std::optional<std::string> task_key_for_view(const SealedText& sealed_prefix,
                                             const std::optional<std::string>& task_key_project_id,
                                             std::optional<std::int64_t> task_key_number, ByteView key,
                                             const ViewKeys& keys, ViewContentStatus& status,
                                             std::string_view field);

// The "subtasks" rows of a task view, in order; failures report "subtasks".
nlohmann::json subtask_view_rows(const std::vector<records::TaskSummary>& subtasks, ByteView key,
                                 const ViewKeys& keys, ViewContentStatus& status);

// The "sections" rows of a project view, in order; failures report "sections".
nlohmann::json section_view_rows(const std::vector<records::ProjectSection>& sections,
                                 const std::optional<std::string>& project_resource_id, ByteView key,
                                 const ViewKeys& keys, ViewContentStatus& status);

// A project resource id that names a resource: the nil UUID counts as none.
std::optional<std::string> project_resource(const std::optional<std::string>& resource_id);

}  // namespace korvella::core::view
