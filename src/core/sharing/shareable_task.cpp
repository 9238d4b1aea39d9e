/*
 * Loads a task with its subtree for sharing, and decodes members' public keys from base64.
 */
#include "core/sharing/shareable_task.hpp"

#include <fmt/format.h>

#include <string>

#include "base/try.hpp"
#include "crypto/base64.hpp"
#include "endpoints/tasks.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {

Result<ShareableTask> check_task_shareable(session::Session& session, std::string_view task_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(records::Task task, endpoints::get_task(tokens, task_id));
  // The whole subtree is collected before the check, so recurring content in a subtask refuses the
  // share as well.
  TRY_ASSIGN(std::vector<SubtreeRow> rows, collect_task_subtree(session, task));
  TRY(refuse_recurring_share(rows));
  return ShareableTask{std::move(task), std::move(rows)};
}

// `label` only names the value in the refusal, so the message tells which key was malformed.
Result<Bytes> decode_member_public_key(std::string_view text, std::string_view label) {
  auto decoded = crypto::decode_base64(text);
  if (!decoded)
    return std::unexpected(
        CliError::refused(fmt::format("{} is not valid base64: {}", label, decoded.error().message())));
  return std::move(*decoded);
}

}  // namespace korvella::core::sharing
