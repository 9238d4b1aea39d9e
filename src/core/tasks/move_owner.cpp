/*
 * Asks the service for the task's key plan and refuses the move when that plan says another member
 * owns the task. The grants serve just to put an address to the owner in the message; they have no
 * part in the decision.
 */
#include "core/tasks/move_owner.hpp"

#include <fmt/format.h>

#include <string>

#include "core/sharing/failed_reads.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {
namespace {

// "mark@example.com (user U)" where a grant names the owner's address, else "user U".
std::string keyless_task_owner(std::string_view owner_id, std::span<const records::ShareGrant> grants) {
  // A matching grant without an address is skipped, as a later one may have it.
  for (const auto& g : grants) {
    if (g.member_user_id == owner_id && g.member_email)
      return fmt::format("{} (user {})", *g.member_email, owner_id);
  }
  return fmt::format("user {}", owner_id);
}

}  // namespace

Result<void> refuse_anothers_keyless_task(session::Session& session, const records::Task& task,
                                          std::span<const records::ShareGrant> grants) {
  session::TokenSessionOf tokens(session);
  auto plan = endpoints::get_project_leaf_plan(tokens, task.id);
  if (!plan) {
    const auto& error = plan.error();
    // A 404 lets the move go on, whereas a 503 or a failure that is not an API answer stops it
    // below.
    if (error.kind() == CliError::Kind::Api && error.status() >= 400 && error.status() < 500) return {};
    return std::unexpected(sharing::stopped_before_writing(fmt::format("the move of task {}", task.id),
                                                           std::move(plan).error()));
  }
  // A plan that names a different task says nothing about this one's owner, so it does not refuse.
  if (plan->is_owner || plan->task_id != task.id) return {};
  return std::unexpected(CliError::refused(fmt::format(
      "task {} belongs to another member, {}, and has no key of its own: it is sealed under the key of "
      "project {}, a move out of the project would have to give it one, and only its owner can; refusing to "
      "move it",
      task.id, keyless_task_owner(plan->owner_user_id, grants), task.project_id)));
}

}  // namespace korvella::core::tasks
