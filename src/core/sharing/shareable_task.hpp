#pragma once

#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/sharing/task_subtree.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

// The checks every share of a task runs before it writes: the task exists and
// nothing in its subtree recurs (a recurring series is sealed under a series
// key that a grant would not carry), and a member's published key decodes.
namespace korvella::core::sharing {

inline constexpr std::string_view k_recurring_refusal = "recurring tasks and their descendants cannot be shared";

struct ShareableTask {
  records::Task task;
  std::vector<SubtreeRow> rows;  // the task first, then its descendants breadth first
};

// Loads the task and walks its subtree (`collect_task_subtree`: the root's
// children from the task record, one listing per descendant, a task met twice
// taken once), then refuses with `k_recurring_refusal` when any row recurs.
// The errors of the reads (Api 404 for an unknown task) are returned as they are.
[[nodiscard]] Result<ShareableTask> check_task_shareable(session::Session& session, std::string_view task_id);

// A member's X25519 key from its standard base64 text; `label` names the key in
// the refusal ("{label} is not valid base64: {reason}"). The length is the
// sealing layer's to check.
[[nodiscard]] Result<Bytes> decode_member_public_key(std::string_view text, std::string_view label);

}  // namespace korvella::core::sharing
