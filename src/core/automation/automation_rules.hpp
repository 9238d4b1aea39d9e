#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/sync_changes.hpp"

// The client's automation rule, "captured_needs_evaluation": every task the
// change feed says was created is proposed for its project's evaluation state,
// the "NotReady" workflow state whose label says the task still needs a look.
// The feed carries metadata only, so the rule works on the opened task and
// project views. Nothing here does I/O.
namespace korvella::core::automation {

inline constexpr std::string_view k_rule = "captured_needs_evaluation";

struct AutomationProposal {
  std::string rule{k_rule};
  std::int64_t sequence = 0;
  std::string event_type;
  std::string task_id;
  std::optional<std::string> task_title;
  std::string project_id;
  std::optional<std::string> project_name;
  std::optional<std::string> current_workflow_state_id;
  std::string action;  // "skip", "keepWorkflowState" or "setWorkflowState"
  std::optional<std::string> workflow_state_id;
  std::optional<std::string> workflow_state_label;
  std::optional<std::string> workflow_behavior;
  std::vector<std::string> proposed_next_actions;
  bool dry_run = true;
  bool applied = false;
  std::optional<std::string> reason;
};

struct AutomationReport {
  std::string rule{k_rule};
  std::int64_t cursor = 0;
  bool has_more = false;
  std::uint64_t changes_read = 0;
  bool full_refresh_required = false;
  bool dry_run = true;
  std::uint64_t applied_count = 0;
  std::vector<AutomationProposal> proposals;
};

inline constexpr std::string_view k_set_workflow_state = "setWorkflowState";

// The change's own event type when it has anything but white space, else the
// one its surface and operation imply.
std::string change_event_type(const records::SyncChange& change);

// The rule over one page. `project` (an id or an opened name, any case)
// restricts it to one project when it is not blank. Every proposal comes back
// unapplied.
AutomationReport evaluate_automation_rules(const records::SyncChanges& page,
                                           std::span<const nlohmann::json> task_views,
                                           std::span<const nlohmann::json> project_views,
                                           const std::optional<std::string>& project, bool confirm);

// Every field, absent texts as null.
nlohmann::json serialize_automation_report(const AutomationReport& report);

}  // namespace korvella::core::automation
