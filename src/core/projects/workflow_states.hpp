#pragma once

#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "records/workflow.hpp"
#include "session/session.hpp"

// A project's workflow: its on/off switch and its ordered states, whose
// labels are sealed ("workflowstate:{stateId}") under the key the project's
// content uses (the account data key, or the project key at its current
// epoch); behaviour, colour, default flag and order are plaintext.
//
// Workflow object: {projectId, enabled, states: [{id, label, behavior, color,
// sortOrder, isDefault}]}; each label is opened with the key of the epoch its
// blob carries, so labels sealed before a key advance still read.
namespace korvella::core::projects {

[[nodiscard]] Result<nlohmann::json> list_project_workflow_states(session::Session& session, ByteView dek,
                                                                  std::string_view project_id);

// Replaces the whole set in list order (the service drops the states the list
// does not name) and the switch. A shared project whose key cannot be
// recovered is refused (also for a preview), as is a blank label. Preview
// "replace_project_workflow_states" {projectId, shared, current {enabled,
// states}, proposed {enabled, states}}; Applied with the workflow object.
[[nodiscard]] Result<OpOutcome> replace_project_workflow_states(session::Session& session, ByteView dek,
                                                                std::string_view project_id, bool enabled,
                                                                std::span<const records::WorkflowSetState> states,
                                                                bool apply);

}  // namespace korvella::core::projects
