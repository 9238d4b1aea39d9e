/*
 * Gathers a task and its descendants into flat rows, refuses them if one recurs, and opens sealed
 * task content. The walk asks the service for listings; the opening functions work on what they
 * are handed, trying each binding in turn and reporting which one fitted, so that the content can
 * be sealed again under the same one.
 */
#include "core/sharing/task_subtree.hpp"

#include <deque>
#include <set>

#include "base/text.hpp"
#include "core/sharing/shareable_task.hpp"
#include "core/view/sealed_content.hpp"
#include "crypto/content_kind.hpp"
#include "endpoints/tasks.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {

SubtreeRow subtree_row(const records::Task& task) {
  return {task.id,          task.recurrence_frequency, task.encrypted_content, task.recurrence_series_id,
          task.resource_id, task.content_version};
}

SubtreeRow subtree_row(const records::TaskSummary& task) {
  return {task.id,          task.recurrence_frequency, task.encrypted_content, task.recurrence_series_id,
          task.resource_id, task.content_version};
}

// "None" passes, while an empty string does not, so refuse_recurring_share treats a row with an
// empty frequency as recurring.
bool is_none_frequency(std::string_view frequency) {
  return frequency.size() == 4 && ascii_lowercase(frequency) == "none";
}

Result<std::vector<SubtreeRow>> collect_task_subtree(session::Session& session, const records::Task& root) {
  std::vector<SubtreeRow> rows{subtree_row(root)};
  // The root's id is in the set from the start, so a listing that leads back to it cannot make the
  // walk circle.
  std::set<std::string> seen{root.id};
  std::deque<records::TaskSummary> queue(root.subtasks.begin(), root.subtasks.end());
  session::TokenSessionOf tokens(session);
  while (!queue.empty()) {
    records::TaskSummary next = std::move(queue.front());
    queue.pop_front();
    // Repeats are dropped when taken from the queue, not when added. With root children A and B,
    // and A listing C and B, the queue becomes B, C, B; the rows are root, A, B, C and the second
    // B costs no listing.
    if (!seen.insert(next.id).second) continue;
    // A failed listing ends the walk with its error, and the rows gathered so far are dropped.
    TRY_ASSIGN(auto children, endpoints::list_subtasks(tokens, next.id));
    for (auto& child : children) queue.push_back(std::move(child));
    rows.push_back(subtree_row(next));
  }
  return rows;
}

Result<void> refuse_recurring_share(std::span<const SubtreeRow> rows) {
  for (const auto& row : rows) {
    if (row.recurrence_series_id || !is_none_frequency(row.recurrence_frequency))
      return std::unexpected(CliError::refused(std::string(k_recurring_refusal)));
  }
  return {};
}

std::vector<std::string> task_content_bindings(std::string_view task_id,
                                               const std::optional<std::string>& series_id) {
  std::vector<std::string> bindings{crypto::content_aad(crypto::kind::task, task_id)};
  if (series_id) bindings.push_back(crypto::content_aad(crypto::kind::series, *series_id));
  return bindings;
}

std::optional<OpenedTaskRow> open_task_for_rekey(ByteView key, const std::optional<std::string>& content,
                                                 std::string_view task_id,
                                                 const std::optional<std::string>& series_id) {
  if (!content) return std::nullopt;
  // The loop variable is a mutable reference so that the binding that fits can be moved into the
  // result.
  for (std::string& binding : task_content_bindings(task_id, series_id)) {
    auto opened = view::read_sealed_task_content(key, content, binding).take_document();
    if (opened) return OpenedTaskRow{std::move(*opened), std::move(binding)};
  }
  return std::nullopt;
}

std::optional<OpenedTaskRow> open_task_for_rekey(const crypto::ResourceKeyring& ring,
                                                 const std::optional<std::string>& content, std::string_view task_id,
                                                 const std::optional<std::string>& series_id) {
  // No content and an empty ring both give nothing, just as content that does not open does.
  if (!content || ring.empty()) return std::nullopt;
  for (std::string& binding : task_content_bindings(task_id, series_id)) {
    auto opened = view::read_task_content_with_keyring(ring, content, binding).take_document();
    if (opened) return OpenedTaskRow{std::move(*opened), std::move(binding)};
  }
  return std::nullopt;
}

// A given key replaces the data key; if it does not open the content, the data key is not tried as
// well.
std::optional<records::TaskContent> open_task_content(const records::Task& task, ByteView dek,
                                                      std::optional<ByteView> key) {
  auto opened = open_task_for_rekey(key ? *key : dek, task.encrypted_content, task.id, task.recurrence_series_id);
  if (!opened) return std::nullopt;
  return std::move(opened->content);
}

}  // namespace korvella::core::sharing
