#pragma once

#include <optional>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "core/tasks/write_route.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

// A task's comment thread. Each body is sealed on this device as a comment
// document bound to the comment's own id ("comment:{id}"): under the account
// data key for a private task, under the task's write key for a shared one, so
// every member of the share can read it.
namespace korvella::core::tasks {

// Nothing for a task without a resource id; else the task's write route.
[[nodiscard]] Result<std::optional<TaskWriteRoute>> comment_write_key(session::Session& session, ByteView dek,
                                                                      const records::Task& task);

// Applied: {"comments": the comment views in the service's order, "count",
// "taskId"}. A comment that does not open is listed with a null body.
[[nodiscard]] Result<OpOutcome> list_task_comments(session::Session& session, ByteView dek,
                                                   std::string_view task_id);

// Applies at once (the command line previews before calling). The mention
// tokens of the body tell the service whom it mentions. Applied: the view of
// the created comment, with the body as given.
[[nodiscard]] Result<OpOutcome> create_task_comment(session::Session& session, ByteView dek,
                                                    std::string_view task_id, std::string_view body);

// Preview "update_task_comment": {"body", "commentId", "taskId"}, nothing sent.
// An edit sends no mention list.
[[nodiscard]] Result<OpOutcome> update_task_comment(session::Session& session, ByteView dek,
                                                    std::string_view task_id, std::string_view comment_id,
                                                    std::string_view body, bool apply);

// Preview "delete_task_comment": {"commentId", "taskId"}; applied: the same
// with "deleted": true. The service decides who may delete.
[[nodiscard]] Result<OpOutcome> delete_task_comment(session::Session& session, std::string_view task_id,
                                                    std::string_view comment_id, bool apply);

}  // namespace korvella::core::tasks
