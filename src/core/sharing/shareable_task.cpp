#include "core/sharing/shareable_task.hpp"

#include <fmt/format.h>

#include <set>
#include <string>

#include "base/text.hpp"
#include "base/try.hpp"
#include "crypto/base64.hpp"
#include "endpoints/tasks.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {

bool is_recurring_row(const std::optional<std::string>& series_id, std::string_view frequency) {
  return series_id.has_value() || ascii_lowercase(frequency) != "none";
}

Result<ShareableTask> check_task_shareable(session::Session& session, std::string_view task_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(records::Task task, endpoints::get_task(tokens, task_id));
  if (is_recurring_row(task.recurrence_series_id, task.recurrence_frequency))
    return std::unexpected(CliError::refused(std::string(k_recurring_refusal)));
  ShareableTask shareable{std::move(task), {}};
  std::set<std::string> seen{shareable.task.id};
  std::vector<std::string> parents{shareable.task.id};
  while (!parents.empty()) {
    std::vector<std::string> next;
    for (const std::string& parent : parents) {
      TRY_ASSIGN(std::vector<records::TaskSummary> children, endpoints::list_subtasks(tokens, parent));
      for (records::TaskSummary& child : children) {
        if (is_recurring_row(child.recurrence_series_id, child.recurrence_frequency))
          return std::unexpected(CliError::refused(std::string(k_recurring_refusal)));
        if (!seen.insert(child.id).second)
          return std::unexpected(CliError::refused(
              fmt::format("task subtree names task {} twice; refusing to share it", child.id)));
        next.push_back(child.id);
        shareable.subtree.push_back(std::move(child));
      }
    }
    parents = std::move(next);
  }
  return shareable;
}

Result<Bytes> decode_member_public_key(std::string_view text, std::string_view label) {
  auto decoded = crypto::decode_base64(text);
  if (!decoded)
    return std::unexpected(
        CliError::refused(fmt::format("{} is not valid base64: {}", label, decoded.error().message())));
  return std::move(*decoded);
}

}  // namespace korvella::core::sharing
