/*
 * Implements the MCP tools that list, read, create, update, delete and reorder tasks and change
 * their state. Arguments arrive as structs described by record_table overloads. A write repacks
 * them where core::tasks wants its own struct, then runs one core::tasks operation inside
 * locked_outcome with the session and its dek. The two reads take the session lock themselves,
 * copy the dek, fetch tasks and keys, and release the lock before building views, so they also
 * turn failures into tool results on their own. The state changes share one template, and
 * task_tools publishes all handlers in a static table.
 */
#include <nlohmann/json.hpp>

#include "core/tasks/create_task.hpp"
#include "core/tasks/state_actions.hpp"
#include "core/tasks/subtask_reorder.hpp"
#include "core/tasks/task_deletion.hpp"
#include "core/tasks/task_listing.hpp"
#include "core/tasks/task_update.hpp"
#include "core/tasks/update_task.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/confirm_text.hpp"
#include "mcp/tools/locked_call.hpp"

// Tasks themselves: reading them with their content opened on this device,
// creating them sealed under the key their place requires, changing, closing
// and deleting them. Every write but creation answers a preview until the
// call confirms it.

namespace korvella::mcp::tools {
namespace {

struct ListTasksArgs {
  // Absent and false mean the same: list_tasks applies value_or(false), so only an explicit true
  // brings in completed tasks.
  std::optional<bool> include_completed;
  std::optional<std::string> title_contains;
};
const json::RecordTable& record_table(json::Tag<ListTasksArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&ListTasksArgs::include_completed>("include_completed",
                                             "Include completed tasks. Defaults to false (only open tasks)."),
      arg<&ListTasksArgs::title_contains>("title_contains",
                                          "Case-insensitive substring filter on the decrypted title."),
  };
  static constexpr json::RecordTable table{"ListTasksArgs", fields, "Arguments for `list_tasks`."};
  return table;
}

struct GetTaskArgs {
  std::string id;
};
const json::RecordTable& record_table(json::Tag<GetTaskArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&GetTaskArgs::id>("id", "The task id (UUID)."),
  };
  static constexpr json::RecordTable table{"GetTaskArgs", fields, "Arguments for `get_task`."};
  return table;
}

// Only title and project_id are mandatory. The other members are optional so that a missing value
// reaches core::tasks as missing, not as a zero or an empty string. Defaults named in the help
// text, such as `Medium` priority, are not filled in by this struct or by the handler.
struct CreateTaskArgs {
  SecretString title;
  std::optional<SecretString> details;
  std::string project_id;
  std::optional<std::string> project_section_id;
  std::optional<std::string> workflow_state_id;
  std::optional<std::string> assignee_user_id;
  // The help text makes this exclusive with assignee_user_id. The struct itself can hold both, and
  // create_task forwards whatever is set without choosing between them.
  std::optional<std::string> assignee_agent_id;
  std::optional<std::string> parent_task_id;
  std::optional<std::string> due_at;
  std::optional<std::int32_t> duration_minutes;
  std::optional<std::string> priority;
  std::optional<bool> is_blocked;
  std::optional<std::vector<std::string>> label_ids;
  std::optional<std::string> recurrence_frequency;
  std::optional<std::int32_t> recurrence_interval;
  // One bit per weekday, added together: Monday, Wednesday and Friday are 2 + 8 + 32 = 42, and
  // Monday to Friday is 2 + 4 + 8 + 16 + 32 = 62. By the help text it applies to `Weekly`, so with
  // an interval of 2 and a mask of 2 the task falls on every second Monday.
  std::optional<std::int32_t> recurrence_days_mask;
  std::optional<std::string> recurrence_ends_on;
  std::optional<std::int32_t> recurrence_count;
};
const json::RecordTable& record_table(json::Tag<CreateTaskArgs>) {
  using A = CreateTaskArgs;
  static constexpr json::FieldSpec fields[] = {
      arg<&A::title>("title", "The task title (sealed locally before it leaves the device)."),
      arg<&A::details>("details", "Optional longer notes / details (sealed locally)."),
      arg<&A::project_id>(
          "project_id",
          "Project id to file under (REQUIRED). List boards with `list_projects`. A task must name its\n"
          "board explicitly — without one it would silently default to Inbox and miss the board you meant."),
      arg<&A::project_section_id>("project_section_id", "Project section id within the project."),
      arg<&A::workflow_state_id>("workflow_state_id", "Project workflow-state id."),
      arg<&A::assignee_user_id>(
          "assignee_user_id",
          "Assignee user id. Must be the owner or an accepted member who can access the task/project."),
      arg<&A::assignee_agent_id>(
          "assignee_agent_id",
          "Assignee agent id (KV-11) — one of YOUR agents. Mutually exclusive with assignee_user_id."),
      arg<&A::parent_task_id>("parent_task_id", "Parent task id (makes this a subtask)."),
      arg<&A::due_at>("due_at", "Due date/time, ISO-8601 (e.g. `2026-06-05T14:00:00Z`)."),
      arg<&A::duration_minutes>("duration_minutes", "Estimated duration in minutes."),
      arg<&A::priority>("priority", "Priority: `Low` | `Medium` | `High` | `Critical` (default `Medium`)."),
      arg<&A::is_blocked>("is_blocked",
                          "Blocked flag: mark the task blocked (the reason is added as a comment). Default false."),
      arg<&A::label_ids>("label_ids",
                         "Label ids to assign. In an organization project, pass organization label ids\n"
                         "(`list_labels` with `org_id`); one the project does not carry yet is made available\n"
                         "automatically when this account is an org admin."),
      arg<&A::recurrence_frequency>(
          "recurrence_frequency",
          "Recurrence: `None` | `Daily` | `Weekly` | `Monthly` | `Yearly` (default `None`)."),
      arg<&A::recurrence_interval>("recurrence_interval", "Recurrence interval (e.g. every 2 weeks → 2)."),
      arg<&A::recurrence_days_mask>("recurrence_days_mask",
                                    "Weekly day bitmask (Sun=1, Mon=2, Tue=4 … Sat=64) for `Weekly`."),
      arg<&A::recurrence_ends_on>("recurrence_ends_on", "Recurrence end date, `yyyy-MM-dd`."),
      arg<&A::recurrence_count>("recurrence_count", "Recurrence occurrence count."),
  };
  static constexpr json::RecordTable table{"CreateTaskArgs", fields, "Arguments for `create_task`."};
  return table;
}

// An absent value means that the task keeps its current one, so an omitted assignee or parent id
// cannot also mean removal; the two clear flags exist to say that. The recurrence rule itself
// (frequency, interval, days, end) is not part of this record, which carries only the scope that
// an edit to a series should have.
struct UpdateTaskArgs {
  std::string id;
  std::optional<SecretString> title;
  std::optional<SecretString> details;
  std::optional<std::string> project_id;
  std::optional<std::string> project_section_id;
  std::optional<std::string> workflow_state_id;
  std::optional<std::string> assignee_user_id;
  std::optional<std::string> assignee_agent_id;
  std::optional<bool> clear_assignee;
  std::optional<std::string> parent_task_id;
  std::optional<bool> clear_parent;
  std::optional<std::string> due_at;
  std::optional<std::int32_t> duration_minutes;
  std::optional<std::string> priority;
  std::optional<bool> is_blocked;
  // Replaces the whole set instead of adding to it: for a task labelled A and B, sending A and C
  // leaves A and C, and B is dropped. To add a label, the caller has to send the existing ids
  // along with the new one. An omitted list and an empty list are different values here, and
  // update_task passes that difference on.
  std::optional<std::vector<std::string>> label_ids;
  std::optional<std::string> recurrence_scope;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<UpdateTaskArgs>) {
  using A = UpdateTaskArgs;
  static constexpr json::FieldSpec fields[] = {
      arg<&A::id>("id", "The task id to update."),
      arg<&A::title>("title", "New title (kept as-is if omitted)."),
      arg<&A::details>("details", "New details (kept as-is if omitted)."),
      arg<&A::project_id>("project_id", ""),
      arg<&A::project_section_id>("project_section_id", ""),
      arg<&A::workflow_state_id>("workflow_state_id", ""),
      arg<&A::assignee_user_id>("assignee_user_id", "Assignee user id. Omit to keep the current assignee."),
      arg<&A::assignee_agent_id>(
          "assignee_agent_id",
          "Assignee agent id (KV-11) — assign to one of YOUR agents (e.g. self-assign), or hand back to\n"
          "the owner via assignee_user_id. Mutually exclusive with assignee_user_id and clear_assignee."),
      arg<&A::clear_assignee>(
          "clear_assignee",
          "Clear the current assignee. Mutually exclusive with `assignee_user_id` and `assignee_agent_id`."),
      arg<&A::parent_task_id>(
          "parent_task_id",
          "Re-parent this task under another task (makes it a subtask). The parent must exist, must not\n"
          "be this task, and must not be one of its own subtasks. Mutually exclusive with `clear_parent`."),
      arg<&A::clear_parent>(
          "clear_parent",
          "Detach this task from its parent, making it a top-level task. Mutually exclusive with\n"
          "`parent_task_id`."),
      arg<&A::due_at>("due_at", ""),
      arg<&A::duration_minutes>("duration_minutes", ""),
      arg<&A::priority>("priority", "Priority: `Low` | `Medium` | `High` | `Critical`."),
      arg<&A::is_blocked>(
          "is_blocked",
          "Blocked flag: set true to mark blocked, false to unblock (omit to keep current). The\n"
          "reason is captured as a comment."),
      arg<&A::label_ids>(
          "label_ids",
          "Label ids to assign. REPLACES the task's labels — pass every id it should keep. Works on a\n"
          "private, shared or organization task; an organization label the project does not carry yet\n"
          "is made available automatically when this account is an org admin."),
      arg<&A::recurrence_scope>(
          "recurrence_scope",
          "Recurring edit scope: `ThisOccurrence` | `ThisAndFollowing` | `EntireSeries`."),
      arg<&A::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{
      "UpdateTaskArgs", fields,
      "Arguments for `update_task`. Unspecified fields keep their current value; pass\n"
      "`confirm=true` to apply (otherwise a dry-run preview is returned)."};
  return table;
}

// One record serves all the state-change tools, so a field added here appears in the arguments of
// each of them, not only of the two named in the table's description.
struct TaskActionArgs {
  std::string id;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<TaskActionArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&TaskActionArgs::id>("id", "The task id."),
      arg<&TaskActionArgs::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"TaskActionArgs", fields,
                                           "Arguments for `complete_task` / `reopen_task`."};
  return table;
}

struct DeleteTaskArgs {
  std::string id;
  // Reaches core::tasks still optional: delete_task does not substitute the `ThisOccurrence`
  // default that the help text names.
  std::optional<std::string> recurrence_scope;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<DeleteTaskArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&DeleteTaskArgs::id>("id", "The task id."),
      arg<&DeleteTaskArgs::recurrence_scope>(
          "recurrence_scope",
          "Recurring delete scope: `ThisOccurrence` | `ThisAndFollowing` | `EntireSeries`\n"
          "(default `ThisOccurrence`)."),
      arg<&DeleteTaskArgs::confirm>("confirm", "Apply the deletion (default false → dry-run preview)."),
  };
  static constexpr json::RecordTable table{"DeleteTaskArgs", fields, "Arguments for `delete_task`."};
  return table;
}

struct ReorderSubtasksArgs {
  std::string parent_id;
  // May be partial. By the help text, if the current order is A, B, C, D and the call sends C, A,
  // the result is C, A, B, D: the omitted ids follow in their old order.
  std::vector<std::string> ordered_subtask_ids;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<ReorderSubtasksArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&ReorderSubtasksArgs::parent_id>("parent_id", "The parent task id whose subtasks to reorder."),
      arg<&ReorderSubtasksArgs::ordered_subtask_ids>(
          "ordered_subtask_ids",
          "The subtask ids in the desired order. Any current subtask omitted here is\n"
          "appended after these, keeping its prior order."),
      arg<&ReorderSubtasksArgs::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"ReorderSubtasksArgs", fields, "Arguments for `reorder_subtasks`."};
  return table;
}

// The service phase under the lock, the views after it: opening many tasks
// never keeps other calls waiting.
ToolResult list_tasks(McpServer& server, ListTasksArgs args) {
  // Declared outside the lambda because the tasks are opened after the session guard is gone, and
  // this copy is the key used for that.
  SecretBytes dek;
  // The lambda is called on the spot and its scope is the scope of the lock. The guard is
  // destroyed as the lambda returns, once the result has been built into read. Moving these
  // statements into the function body would hold the lock through all the opening and formatting
  // below.
  core::tasks::TaskReadResult read = [&] {
    auto session = server.lock_session();
    // The key is copied while the guard is still held; taking it from the session later would mean
    // touching shared state without the lock.
    dek = session->dek;
    return core::tasks::read_all_tasks_with_keys(*session, dek);
  }();
  if (!read) {
    // The failure records the step at which it happened. Trouble with loading keys is reported
    // under its own label, so that it can be told from a failed fetch of the tasks themselves.
    const bool keys = read.error().step == core::KeyedReadFailure::Step::keys;
    return tool_failure(keys ? "list_tasks key preload" : "list_tasks", read.error().error);
  }
  // The size has to be taken here, before read is moved from below. It counts the tasks that were
  // read, not those that pass the filters: with 40 read and 3 matching, the value passed is 40.
  CountedListResult result("tasks", read->tasks.size());
  std::string item;
  // Filtering comes after the fetch because a title can be compared only once it has been opened.
  // The filters therefore narrow what is returned, not what is read under the lock. This call
  // consumes the contents of read, so nothing after it may use them.
  core::tasks::for_each_opened_task_matching(
      std::move(*read), dek, args.include_completed.value_or(false), args.title_contains,
      [&](const records::Task& task, core::view::OpenedTask&& opened) {
        // The buffer is shared by all callbacks and append_task_view_json adds to its end. Without
        // clear(), the second item would start with the text of the first.
        item.clear();
        core::view::append_task_view_json(item, task, opened, 2);
        result.add_written(item);
      });
  return std::move(result).finish();
}

// Follows the same two phases as list_tasks: one task and its keys are read under the lock, and
// its content is opened after the guard is gone. The result is a single JSON object, not a counted
// list.
ToolResult get_task(McpServer& server, GetTaskArgs args) {
  SecretBytes dek;
  core::tasks::TaskReadResult read = [&] {
    auto session = server.lock_session();
    dek = session->dek;
    return core::tasks::read_task_with_keys(*session, dek, args.id);
  }();
  if (!read) {
    const bool keys = read.error().step == core::KeyedReadFailure::Step::keys;
    return tool_failure(keys ? "get_task key preload" : "get_task", read.error().error);
  }
  // Passing true and nullopt switches off both filters that list_tasks offers, so a completed task
  // can be fetched by id as well. front() needs at least one view, so a filter added here could
  // leave it with nothing to return.
  std::vector<nlohmann::json> views = core::tasks::task_views_matching(std::move(*read), dek, true, std::nullopt);
  return json_tool_result(views.front());
}

ToolResult create_task(McpServer& server, CreateTaskArgs args) {
  // This is the struct of core::tasks, not the one of the same name declared above. Designated
  // initializers must follow that struct's member order, and an optional member left out of the
  // list would stay empty without an error. A new argument therefore needs a member and a table
  // entry above as well as a line here. The strings are moved, so args must not be read for them
  // afterwards.
  core::tasks::CreateTaskArgs input{
      .title = std::move(args.title),
      .details = std::move(args.details),
      .project_id = std::move(args.project_id),
      .project_section_id = std::move(args.project_section_id),
      .workflow_state_id = std::move(args.workflow_state_id),
      .assignee_user_id = std::move(args.assignee_user_id),
      .assignee_agent_id = std::move(args.assignee_agent_id),
      .parent_task_id = std::move(args.parent_task_id),
      .due_at = std::move(args.due_at),
      .duration_minutes = args.duration_minutes,
      .priority = std::move(args.priority),
      .is_blocked = args.is_blocked,
      .label_ids = std::move(args.label_ids),
      .recurrence_frequency = std::move(args.recurrence_frequency),
      .recurrence_interval = args.recurrence_interval,
      .recurrence_days_mask = args.recurrence_days_mask,
      .recurrence_ends_on = std::move(args.recurrence_ends_on),
      .recurrence_count = args.recurrence_count,
  };
  // The callback uses input, since the strings in args have been moved out. The record has no
  // confirm flag, so a call goes directly to creation, without a preview.
  return locked_outcome(server, "create_task", [&](session::Session& session) {
    return core::tasks::create_task(session, session.dek, input);
  });
}

ToolResult update_task(McpServer& server, UpdateTaskArgs args) {
  // Most members stay optional, because an empty one tells core::tasks to leave that value alone.
  // The two clear flags become plain bools, since for them absent and false mean the same. Ids and
  // clear flags that exclude each other are passed on side by side; nothing in this function picks
  // between them.
  core::tasks::TaskUpdate update{
      .id = std::move(args.id),
      .title = std::move(args.title),
      .details = std::move(args.details),
      .project_id = std::move(args.project_id),
      .project_section_id = std::move(args.project_section_id),
      .workflow_state_id = std::move(args.workflow_state_id),
      .assignee_user_id = std::move(args.assignee_user_id),
      .assignee_agent_id = std::move(args.assignee_agent_id),
      .clear_assignee = args.clear_assignee.value_or(false),
      .parent_task_id = std::move(args.parent_task_id),
      .clear_parent = args.clear_parent.value_or(false),
      .due_at = std::move(args.due_at),
      .duration_minutes = args.duration_minutes,
      .priority = std::move(args.priority),
      .is_blocked = args.is_blocked,
      .label_ids = std::move(args.label_ids),
      .recurrence_scope = std::move(args.recurrence_scope),
  };
  return locked_outcome(server, "update_task", [&](session::Session& session) {
    // args.confirm is still valid here because it was not moved into update. kept_agent_secrets is
    // called inside the callback since it needs the session's email. As an argument it is
    // evaluated before update_task starts, so it runs for previews as well as for confirmed
    // changes.
    return core::tasks::update_task(
        session, session.dek, update, confirmed(args.confirm),
        core::sharing::kept_agent_secrets(server.credential_store(), session.email));
  });
}

// The six state changes differ only in their operation and name.
using StateAction = Result<core::OpOutcome> (*)(session::Session&, ByteView, std::string_view, bool);

// The operation is a template argument, so each instantiation is fixed to one function at compile
// time, and a function whose signature does not match StateAction is rejected. args is taken by
// reference: the wrapper that calls this owns it until the result is back. The wrappers are still
// needed, because every tool is declared by the address of a handler taking only the server and
// the arguments.
template <StateAction Action>
ToolResult state_tool(McpServer& server, std::string_view tool, const TaskActionArgs& args) {
  return locked_outcome(server, tool, [&](session::Session& session) {
    return Action(session, session.dek, args.id, confirmed(args.confirm));
  });
}

// The core::tasks:: qualification matters: an unqualified complete_task would name this wrapper
// itself, whose type does not fit the template. The same holds for the wrappers below.
ToolResult complete_task(McpServer& server, TaskActionArgs args) {
  return state_tool<&core::tasks::complete_task>(server, "complete_task", args);
}
ToolResult reopen_task(McpServer& server, TaskActionArgs args) {
  return state_tool<&core::tasks::reopen_task>(server, "reopen_task", args);
}
ToolResult cancel_task(McpServer& server, TaskActionArgs args) {
  return state_tool<&core::tasks::cancel_task>(server, "cancel_task", args);
}
ToolResult skip_task(McpServer& server, TaskActionArgs args) {
  return state_tool<&core::tasks::skip_task>(server, "skip_task", args);
}
// No check of ownership or recurrence is made in this wrapper. By the tool's help text the server
// enforces ownership, so a refusal comes back through the Result of the operation.
ToolResult pause_task(McpServer& server, TaskActionArgs args) {
  return state_tool<&core::tasks::pause_task>(server, "pause_task", args);
}
ToolResult resume_task(McpServer& server, TaskActionArgs args) {
  return state_tool<&core::tasks::resume_task>(server, "resume_task", args);
}

// Passes the dek although nothing is written as content, unlike the deletions of comments and
// relations, whose core calls take no key.
ToolResult delete_task(McpServer& server, DeleteTaskArgs args) {
  return locked_outcome(server, "delete_task", [&](session::Session& session) {
    return core::tasks::delete_task(session, session.dek, args.id, args.recurrence_scope, confirmed(args.confirm));
  });
}

// The ids go on exactly as received. This function neither looks up the current subtasks nor
// appends the omitted ones, so the completed order is not available here.
ToolResult reorder_subtasks(McpServer& server, ReorderSubtasksArgs args) {
  return locked_outcome(server, "reorder_subtasks", [&](session::Session& session) {
    return core::tasks::reorder_subtasks(session, session.dek, args.parent_id, args.ordered_subtask_ids,
                                         confirmed(args.confirm));
  });
}

}  // namespace

// The template argument binds the handler and the string is the name that callers use. The
// compiler checks the first, but nothing here ties the second to the name that the handler passes
// to locked_outcome or tool_failure, so a rename has to change both. The array is static because
// the span returned only refers to it.
std::span<const ToolDecl> task_tools() {
  static constexpr ToolDecl tools[] = {
      tool<&list_tasks>(
          "list_tasks",
          "List the user's tasks with titles and notes decrypted locally on this device. By default only open "
          "(incomplete) tasks are returned; pass include_completed=true for all. Optional title_contains filters "
          "by a case-insensitive substring of the decrypted title."),
      tool<&get_task>("get_task", "Get a single task by its id (UUID), with title and notes decrypted locally."),
      tool<&create_task>(
          "create_task",
          "Create a task on a specific board. project_id is REQUIRED (list boards with list_projects) — a task "
          "always names its board so it never silently defaults to Inbox. The title and details are sealed "
          "locally on this device before anything leaves it; the server stores only ciphertext plus plaintext "
          "metadata (dates, priority, ids). Returns the created task (with its projectId) and content decrypted "
          "locally. Set recurrence_frequency (Daily/Weekly/Monthly/Yearly) for a recurring task."),
      tool<&update_task>(
          "update_task",
          "Update a task's title/details/metadata. Fields left unset keep their current value. Returns a dry-run "
          "preview (no change) unless confirm=true. Content is re-sealed locally. On a recurring series, "
          "recurrence_scope selects the breadth: ThisOccurrence, ThisAndFollowing, or EntireSeries."),
      tool<&complete_task>(
          "complete_task",
          "Mark a task complete. Returns a dry-run preview unless confirm=true. For a recurring task this carries "
          "forward the next occurrence server-side."),
      tool<&reopen_task>("reopen_task",
                         "Reopen a completed or canceled task so it counts as open again. Returns a dry-run "
                         "preview unless confirm=true."),
      tool<&reorder_subtasks>(
          "reorder_subtasks",
          "Reorder the subtasks shown in a task's detail. Pass the parent task id and its subtask ids in the "
          "desired order; any current subtask you omit is appended after, keeping its prior order. Order is "
          "plaintext metadata — no content is sent or re-sealed. Returns a dry-run preview (current vs proposed "
          "order) unless confirm=true."),
      tool<&delete_task>(
          "delete_task",
          "Delete a task. Returns a dry-run preview unless confirm=true. On a recurring series, recurrence_scope "
          "(ThisOccurrence/ThisAndFollowing/EntireSeries, default ThisOccurrence) bounds the deletion."),
      tool<&cancel_task>(
          "cancel_task",
          "Cancel a task: close THIS occurrence as \"not going to happen\" without completing it (so it stops "
          "counting as done). Reversible with reopen_task. For a recurring task use skip_task instead if you only "
          "want to pass on this one and keep the series running. Returns a dry-run preview unless confirm=true."),
      tool<&skip_task>(
          "skip_task",
          "Skip the CURRENT occurrence of a recurring task: it advances to its next due date without being "
          "completed — no occurrence is minted and the occurrence count is not consumed. The task must be "
          "recurring (the server refuses a one-off). Returns a dry-run preview (frequency + current due date) "
          "unless confirm=true."),
      tool<&pause_task>(
          "pause_task",
          "Pause a recurring series: completing the live occurrence then mints no next one, so the series stops "
          "without being deleted. OWNER-ONLY and server-enforced (a member of a shared series gets a 403); the "
          "task must be recurring. Reversible with resume_task. Returns a dry-run preview unless confirm=true."),
      tool<&resume_task>(
          "resume_task",
          "Resume a paused recurring series so it mints occurrences again. OWNER-ONLY and server-enforced; the "
          "task must be recurring. Returns a dry-run preview unless confirm=true."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
