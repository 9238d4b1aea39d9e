/*
 * Provides the MCP tools that list, add, edit and delete comments on a task. Each tool pairs an
 * argument struct with a record_table overload, which gives the JSON keys and help text, and a
 * handler that passes the arguments to a core::tasks function through locked_outcome. The handlers
 * do no sealing or opening themselves: they forward the ids, the body and the session's dek, and
 * for edits and deletions the confirm flag. Only task_comment_tools has external linkage, and it
 * publishes the handlers as a static table.
 */
#include <nlohmann/json.hpp>

#include "core/tasks/comments.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/locked_call.hpp"

// A task's comment thread: bodies sealed on this device under the key the
// task's content is written with, opened here when listed.

namespace korvella::mcp::tools {
namespace {

struct ListTaskCommentsArgs {
  std::string task_id;
};
// The unnamed tag argument is never read; its type alone selects this overload among the
// record_table functions. The table is returned by reference, so it has to outlive the call, hence
// static.
const json::RecordTable& record_table(json::Tag<ListTaskCommentsArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&ListTaskCommentsArgs::task_id>("task_id", "The task id whose comments should be listed."),
  };
  static constexpr json::RecordTable table{"ListTaskCommentsArgs", fields, "Arguments for `list_task_comments`."};
  return table;
}

struct CreateTaskCommentArgs {
  std::string task_id;
  // The one content field of this record, held as a SecretString while the id stays a std::string.
  // The handler reads it through view() and makes no plain string copy of it.
  SecretString body;
};
const json::RecordTable& record_table(json::Tag<CreateTaskCommentArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&CreateTaskCommentArgs::task_id>("task_id", "The task id to comment on."),
      arg<&CreateTaskCommentArgs::body>(
          "body", "Comment body. Markdown attachment references such as `![video](attachment:<id>)` are allowed."),
  };
  static constexpr json::RecordTable table{"CreateTaskCommentArgs", fields,
                                           "Arguments for `create_task_comment`."};
  return table;
}

struct UpdateTaskCommentArgs {
  std::string task_id;
  std::string comment_id;
  SecretString body;
  // Optional, so an omitted flag stays distinct from an explicit false until confirmed() reduces
  // it to a bool; by the help text both lead to a preview.
  std::optional<bool> confirm;
};
// This list is written by hand, not derived from the struct: a member added above needs its own
// arg entry here.
const json::RecordTable& record_table(json::Tag<UpdateTaskCommentArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&UpdateTaskCommentArgs::task_id>("task_id", "The task id."),
      arg<&UpdateTaskCommentArgs::comment_id>("comment_id", "The comment id."),
      arg<&UpdateTaskCommentArgs::body>("body", "Replacement comment body."),
      arg<&UpdateTaskCommentArgs::confirm>("confirm", "Apply the change (default false -> dry-run preview)."),
  };
  static constexpr json::RecordTable table{"UpdateTaskCommentArgs", fields,
                                           "Arguments for `update_task_comment`."};
  return table;
}

struct DeleteTaskCommentArgs {
  std::string task_id;
  std::string comment_id;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<DeleteTaskCommentArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&DeleteTaskCommentArgs::task_id>("task_id", "The task id."),
      arg<&DeleteTaskCommentArgs::comment_id>("comment_id", "The comment id."),
      arg<&DeleteTaskCommentArgs::confirm>("confirm", "Apply the deletion (default false -> dry-run preview)."),
  };
  static constexpr json::RecordTable table{"DeleteTaskCommentArgs", fields,
                                           "Arguments for `delete_task_comment`."};
  return table;
}

ToolResult list_task_comments(McpServer& server, ListTaskCommentsArgs args) {
  return locked_outcome(server, "list_task_comments", [&](session::Session& session) {
    return core::tasks::list_task_comments(session, session.dek, args.task_id);
  });
}

// There is no confirm flag, so a call goes straight to creation. The lambda may capture by
// reference, and the body view may borrow from args, because args lives in this frame until
// locked_outcome returns.
ToolResult create_task_comment(McpServer& server, CreateTaskCommentArgs args) {
  return locked_outcome(server, "create_task_comment", [&](session::Session& session) {
    return core::tasks::create_task_comment(session, session.dek, args.task_id, args.body.view());
  });
}

ToolResult update_task_comment(McpServer& server, UpdateTaskCommentArgs args) {
  return locked_outcome(server, "update_task_comment", [&](session::Session& session) {
    return core::tasks::update_task_comment(session, session.dek, args.task_id, args.comment_id, args.body.view(),
                                            confirmed(args.confirm));
  });
}

// Unlike the other handlers this one passes no dek: there is no body to seal or open, only ids and
// the confirmation.
ToolResult delete_task_comment(McpServer& server, DeleteTaskCommentArgs args) {
  return locked_outcome(server, "delete_task_comment", [&](session::Session& session) {
    return core::tasks::delete_task_comment(session, args.task_id, args.comment_id, confirmed(args.confirm));
  });
}

}  // namespace

// The span does not own the array, so tools must be static or the caller would read a dead local.
std::span<const ToolDecl> task_comment_tools() {
  static constexpr ToolDecl tools[] = {
      tool<&list_task_comments>(
          "list_task_comments",
          "List comments on a task. Bodies are decrypted locally on this device under the account DEK or the "
          "task resource key (RK) for shared tasks."),
      tool<&create_task_comment>(
          "create_task_comment",
          "Create a task comment. The body is sealed locally before leaving this device; private-task comments "
          "use the account DEK and shared-task comments use the task resource key. Additive - applies "
          "immediately."),
      tool<&update_task_comment>(
          "update_task_comment",
          "Update a task comment body. Returns a dry-run preview unless confirm=true. The replacement body is "
          "re-sealed locally under the same comment AAD."),
      tool<&delete_task_comment>("delete_task_comment",
                                 "Delete a task comment. Returns a dry-run preview unless confirm=true."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
