#pragma once

#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "core/view/view_keys.hpp"
#include "records/projects.hpp"
#include "session/session.hpp"

namespace korvella::core::projects {

// Sends a new display order. The ids must be non-empty, without repeats and
// all visible in the listing (Config errors, in that order, before any write);
// placing the projects left out, the Inbox and projects of others is the
// service's work.
//
// DryRun "reorder_projects" {currentOrder, proposedOrder,
// appendedAfterInPriorOrder, note}, each order a list of {id, name} rows.
// Applied {reordered: true, projects: [project views in the new order]}. Once
// the order is stored a failure to list the projects again does not undo it:
// the result is still Applied, with "projects": null and a "warning" member
// that callers show as a warning.
[[nodiscard]] Result<OpOutcome> reorder_projects(session::Session& session, ByteView dek,
                                                 std::span<const std::string> ordered_ids, bool apply);

// {id, name} of one project: the name its view shows, or null.
nlohmann::json project_order_row(const records::Project& project, ByteView dek, const view::ViewKeys& keys);

}  // namespace korvella::core::projects
