/*
 * Runs the automation rule against live data: it reads a page of changes, lists and opens the
 * account's tasks and projects, lets the rule make its proposals and, when confirmed, writes the
 * proposed workflow states one by one. The read keys have to be recovered before the views are
 * built, since the views are opened with them and the data key.
 */
#include "core/automation/evaluate_task_automations.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "core/automation/automation_rules.hpp"
#include "core/sharing/read_key_recovery.hpp"
#include "core/tasks/task_listing.hpp"
#include "core/tasks/update_task.hpp"
#include "core/view/project_views.hpp"
#include "core/view/task_views.hpp"
#include "endpoints/account.hpp"
#include "endpoints/projects.hpp"
#include "session/token_session.hpp"

namespace korvella::core::automation {

Result<nlohmann::json> evaluate_task_automations(session::Session& session, ByteView dek, std::int64_t since,
                                                 const std::optional<std::string>& project, bool confirm) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::SyncChanges page,
             endpoints::list_sync_changes(tokens, std::max<std::int64_t>(since, 0)));
  // With a resync due the rule returns before it looks at any view, so empty spans do and the
  // listings are spared.
  if (page.resync_required.value_or(false))
    return serialize_automation_report(evaluate_automation_rules(page, {}, {}, project, confirm));

  // The rule needs opened titles and names, which only this device can read:
  // every task and project is listed and opened, whatever the page holds.
  TRY_ASSIGN(const std::vector<records::Task> tasks, tasks::fetch_task_records(tokens));
  TRY_ASSIGN(const std::vector<records::Project> projects, endpoints::list_projects(tokens));
  TRY_ASSIGN(const view::ViewKeys task_keys, sharing::recover_task_read_keys(session, dek, tasks));
  TRY_ASSIGN(const view::ViewKeys project_keys, sharing::recover_project_read_keys(session, dek, projects));
  std::vector<nlohmann::json> task_views;
  task_views.reserve(tasks.size());
  for (const records::Task& task : tasks) task_views.push_back(view::task_view(task, dek, task_keys));
  std::vector<nlohmann::json> project_views;
  project_views.reserve(projects.size());
  for (const records::Project& p : projects)
    project_views.push_back(view::project_view(p, dek, project_keys));

  AutomationReport report = evaluate_automation_rules(page, task_views, project_views, project, confirm);
  if (confirm) {
    for (AutomationProposal& proposal : report.proposals) {
      if (proposal.action != k_set_workflow_state) continue;
      tasks::TaskUpdate update;
      update.id = proposal.task_id;
      update.workflow_state_id = proposal.workflow_state_id;
      // A workflow state only: never a move, so no agent is sealed to.
      TRY(tasks::update_task(session, dek, update, true, {}));
      // An error from the update returns before this line, and the report with its earlier marks
      // is then lost to the caller. A second run from the same position proposes
      // "keepWorkflowState" for tasks that already stand in the chosen state.
      proposal.applied = true;
      proposal.dry_run = false;
      ++report.applied_count;
    }
  }
  return serialize_automation_report(report);
}

}  // namespace korvella::core::automation
