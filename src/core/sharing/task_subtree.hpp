#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "crypto/resource_keyring.hpp"
#include "records/content_documents.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

// A shared task takes its whole subtree with it: the walk that finds every
// row, the refusal of recurring content, and the opening of a row under the
// bindings its content may be sealed with.
namespace korvella::core::sharing {

// One task of a subtree, as the sharing writes use it.
struct SubtreeRow {
  std::string id;
  std::string recurrence_frequency;
  std::optional<std::string> encrypted_content;
  std::optional<std::string> recurrence_series_id;
  std::optional<std::string> resource_id;  // none while the row is under the owner's data key
  std::int32_t content_version = 0;
};

SubtreeRow subtree_row(const records::Task& task);
SubtreeRow subtree_row(const records::TaskSummary& task);

// "none" in any letter case, exactly four characters.
bool is_none_frequency(std::string_view frequency);

// The root first, then breadth first; a task listed under two parents is one
// row and one listing. Each descendant costs one listing of its children.
[[nodiscard]] Result<std::vector<SubtreeRow>> collect_task_subtree(session::Session& session,
                                                                   const records::Task& root);

// Refused "recurring tasks and their descendants cannot be shared" at the
// first row with a series or a frequency other than none.
[[nodiscard]] Result<void> refuse_recurring_share(std::span<const SubtreeRow> rows);

// "task:{id}", then "series:{series}" when there is a series.
std::vector<std::string> task_content_bindings(std::string_view task_id,
                                               const std::optional<std::string>& series_id);

struct OpenedTaskRow {
  records::TaskContent content;
  std::string binding;  // the one that opened it, and the one it is sealed again under
};

// The first binding that opens the content under `key`; nothing otherwise.
std::optional<OpenedTaskRow> open_task_for_rekey(ByteView key, const std::optional<std::string>& content,
                                                 std::string_view task_id,
                                                 const std::optional<std::string>& series_id);

// The same through a key ring, whose key of the blob's epoch opens it.
std::optional<OpenedTaskRow> open_task_for_rekey(const crypto::ResourceKeyring& ring,
                                                 const std::optional<std::string>& content, std::string_view task_id,
                                                 const std::optional<std::string>& series_id);

// The task's content, under `key` when given, else under the data key.
std::optional<records::TaskContent> open_task_content(const records::Task& task, ByteView dek,
                                                      std::optional<ByteView> key);

}  // namespace korvella::core::sharing
