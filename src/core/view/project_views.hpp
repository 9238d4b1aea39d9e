#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/secret.hpp"
#include "core/view/sealed_content.hpp"
#include "core/view/view_keys.hpp"
#include "records/projects.hpp"

namespace korvella::core::view {

// The view of a project: opened name, colour, description and task-key
// prefix, section rows and workflow states. Never fails.
nlohmann::json project_view(const records::Project& project, ByteView key, const ViewKeys& keys);

// project_view for the caller's own projects: no keys of shared resources.
nlohmann::json project_view_without_keys(const records::Project& project, ByteView key);

// A workflow state inside a project view, opened through the project's key
// ring (or the caller's key for a project without a resource id).
nlohmann::json workflow_state_view_with_keys(const records::ProjectWorkflowState& state,
                                             const std::optional<std::string>& project_resource_id,
                                             ByteView key, const ViewKeys& keys);

// A standalone workflow state, opened with the one key the caller chose; it
// also shows the state's plaintext colour.
nlohmann::json workflow_state_view(const records::ProjectWorkflowState& state, ByteView key);

// A project's names (its content, section names and task-key prefix): through
// the project's key ring, and for a shared project then under the caller's key.
SealedContentState<records::NamedContent> read_project_names_with_keys(
    const ViewKeys& keys, const std::optional<std::string>& resource_id, ByteView key,
    const SealedText& sealed, std::string_view aad);

// A project resource id that names a resource: the nil UUID counts as none.
std::optional<std::string> project_resource(const std::optional<std::string>& resource_id);

}  // namespace korvella::core::view
