#pragma once

#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "records/task.hpp"
#include "records/task_rows.hpp"
#include "session/session.hpp"

// The checks every share of a task runs before it writes: the task exists and
// nothing in its subtree recurs (a recurring series is sealed under a series
// key that a grant would not carry), and a member's published key decodes.
namespace korvella::core::sharing {

inline constexpr std::string_view k_recurring_refusal = "recurring tasks and their descendants cannot be shared";

struct ShareableTask {
  records::Task task;
  std::vector<records::TaskSummary> subtree;  // every descendant, parents before children
};

// Whether a row belongs to a recurring series: it names a series, or a
// frequency other than "none" (any letter case).
bool is_recurring_row(const std::optional<std::string>& series_id, std::string_view frequency);

// Loads the task and walks its subtree one level of subtasks at a time.
// Refused with `k_recurring_refusal` when any row recurs; the errors of the
// reads (Api 404 for an unknown task) are returned as they are. A subtree
// that names a row twice is refused: a cycle would otherwise never end.
[[nodiscard]] Result<ShareableTask> check_task_shareable(session::Session& session, std::string_view task_id);

// A member's X25519 key from its standard base64 text; `label` names the key in
// the refusal ("{label} is not valid base64: {reason}"). The length is the
// sealing layer's to check.
[[nodiscard]] Result<Bytes> decode_member_public_key(std::string_view text, std::string_view label);

}  // namespace korvella::core::sharing
