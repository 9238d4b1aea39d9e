/*
 * Works out whether this account may give a task a key of its own. Ownership comes from the
 * service's plan as yes, no or unknown, and the two functions built on it treat only a definite no
 * as another member's task.
 */
#include "core/sharing/task_owners.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "core/sharing/rekey_batch.hpp"
#include "endpoints/sharing.hpp"
#include "records/resource_kind.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {
namespace {

// The last condition leaves out a task that is its own project: its resource_id would then name
// the task's own key.
bool under_project_key(const records::Task& task) {
  return task.resource_id && *task.resource_id == task.project_id && task.project_id != task.id;
}

// Every project member reads it through the project's key: sharing the
// project is the way to give someone else the task.
CliError members_task(const records::Task& task, std::string_view why) {
  return CliError::refused(fmt::format(
      "task {} is another member's {}, so it cannot be shared on its own; everyone project {} is shared with "
      "reads it",
      task.id, why, task.project_id));
}

}  // namespace

Result<std::optional<bool>> owns_task(session::Session& session, std::string_view task_id) {
  session::TokenSessionOf tokens(session);
  auto plan = endpoints::get_project_leaf_plan(tokens, task_id);
  if (!plan && (plan.error().is_api_status(404) || plan.error().is_api_status(409)))
    return std::optional<bool>();
  if (!plan) return std::unexpected(std::move(plan).error());
  // A plan that names a different task says nothing about the owner of the one asked for.
  if (plan->task_id != task_id) return std::optional<bool>();
  return std::optional(plan->is_owner);
}

Result<bool> stays_under_project_key(session::Session& session, const records::Task& task) {
  if (!under_project_key(task)) return false;
  TRY_ASSIGN(const auto owned, owns_task(session, task.id));
  // An empty optional does not equal false, so unknown ownership answers false here, as does the
  // account's own task.
  return owned == false;
}

Result<void> refuse_task_key_not_ours(session::Session& session, const records::Task& task,
                                      std::span<const SubtreeRow> rows) {
  if (under_project_key(task)) {
    TRY_ASSIGN(const auto owned, owns_task(session, task.id));
    if (owned == false)
      return std::unexpected(members_task(task, "and has no key of its own: only its owner can give it one"));
    return {};
  }
  // Every row is looked at, not just the root, because a descendant sealed under the task's id
  // also shows that the key exists.
  const bool keyed = std::ranges::any_of(
      rows, [&](const SubtreeRow& row) { return row.resource_id && *row.resource_id == task.id; });
  if (!keyed) return {};
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto copy, endpoints::get_resource_key(
                                  tokens, task.id, records::resource_kind_text(records::ResourceKind::Task)));
  // A copy is served, yet the caller could not recover the key, so the outcome is left to
  // refuse_unrecovered_key.
  if (copy) return refuse_unrecovered_key(rows, task.id);
  // From here the share is refused whatever the answer; ownership only chooses the message, though
  // a failed lookup returns its own error.
  TRY_ASSIGN(const auto owned, owns_task(session, task.id));
  if (owned == false)
    return std::unexpected(members_task(task, "task, and this account holds no copy of its key"));
  return std::unexpected(CliError::refused(fmt::format(
      "task {} has no copy of its key for this account (a task that one of your agents adds without the "
      "account's key has none): move it to another project and back, then share it",
      task.id)));
}

}  // namespace korvella::core::sharing
