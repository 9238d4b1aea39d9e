#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "session/session.hpp"

// The five section operations of `project section` and the section tools.
// Every write starts from a fresh read of the catalogue and sends back its
// hash and epoch; the key checks of `section_write_key` run before the apply
// flag is looked at, so a preview is refused exactly where the write would be.
// Applied values are {projectId, sections, reassignedTaskCount, removedSections}.
namespace korvella::core::projects {

// {projectId, sections: [{id, name, sortOrder}]} with the names opened.
[[nodiscard]] Result<nlohmann::json> list_project_sections(session::Session& session, ByteView dek,
                                                           std::string_view project_id);

// A new section at the end. Preview "add_project_section" {projectId, section
// {id, name}, currentSectionCount, shared} (the id shown is not reused).
[[nodiscard]] Result<OpOutcome> add_project_section(session::Session& session, ByteView dek,
                                                    std::string_view project_id, const SecretString& name,
                                                    bool apply);

// A new name for one section, every other entry sent back untouched. Preview
// "set_project_section" {projectId, sectionId, currentName, proposedName, shared}.
[[nodiscard]] Result<OpOutcome> rename_project_section(session::Session& session, ByteView dek,
                                                       std::string_view project_id, std::string_view section_id,
                                                       const SecretString& name, bool apply);

// A new order: the ids must be exactly the current ones, each once. Preview
// "reorder_project_sections" {projectId, currentOrder, proposedOrder}.
[[nodiscard]] Result<OpOutcome> reorder_project_sections(session::Session& session, ByteView dek,
                                                         std::string_view project_id,
                                                         std::span<const std::string> ordered_ids, bool apply);

// Removes one section, moving its tasks to another section (or to none) in the
// same write. Reads every task to count the section's, preview included.
// Preview "remove_project_section" {projectId, sectionId, moveToSectionId,
// taskCount, note}.
[[nodiscard]] Result<OpOutcome> remove_project_section(session::Session& session, ByteView dek,
                                                       std::string_view project_id, std::string_view section_id,
                                                       const std::optional<std::string>& destination, bool apply);

}  // namespace korvella::core::projects
