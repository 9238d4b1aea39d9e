#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/arg_field.hpp"

// The argument records of the `task` tree. They hold ids, plaintext metadata
// and local paths exactly as typed; no record carries content (titles, details,
// comment bodies, relation labels come from standard input or --content-file).
namespace korvella::cli {

// `task list --sort`: the one field a listing of tasks sorts by locally.
enum class TitleSortArg { title };
std::span<const ChoiceName<TitleSortArg>> choice_names(TitleSortArg);

struct TaskListArgs {
  bool all = false;
  std::optional<std::string> contains;
  std::optional<std::string> project;
  std::optional<std::string> section;  // the parser admits it only beside `project`
  std::optional<std::string> label;
  std::optional<TitleSortArg> sort;
};

// get, done, reopen, cancel, skip, pause, resume, block and unblock.
struct TaskIdArgs {
  std::string id;
};

struct TaskAddArgs {
  std::string project;  // the option is required: a task is never filed in the Inbox by default
  std::optional<std::string> section;
  std::optional<std::string> workflow_state;
  std::optional<std::string> assignee_user;
  std::optional<std::string> assignee_agent;
  std::optional<std::string> parent;
  std::optional<std::string> due;
  std::optional<std::int32_t> duration;
  std::optional<std::string> priority;
  std::vector<std::string> label;
  std::optional<std::string> recur;
};

// Absent, false and empty all mean "leave as it is": clearing is always its own flag.
struct TaskSetArgs {
  std::string id;
  std::optional<std::string> project;
  std::optional<std::string> section;
  std::optional<std::string> workflow_state;
  std::optional<std::string> assignee_user;
  std::optional<std::string> assignee_agent;
  bool clear_assignee = false;
  std::optional<std::string> parent;
  bool clear_parent = false;
  std::optional<std::string> due;
  std::optional<std::int32_t> duration;
  std::optional<std::string> priority;
  bool blocked = false;
  bool no_blocked = false;
  std::vector<std::string> label;
  bool clear_labels = false;
  std::optional<std::string> scope;
};

struct TaskRmArgs {
  std::string id;
  std::optional<std::string> scope;
};

struct TaskReorderArgs {
  std::string parent;
  std::vector<std::string> ids;  // in the order typed, repeats kept
};

struct TaskRepairRecurrenceArgs {
  std::string id;    // the occurrence that no longer opens
  std::string from;  // a readable occurrence of the same series
};

struct TaskRelationListArgs {
  std::string task_id;
};
struct TaskRelationAddArgs {
  std::string source_task_id;
  std::string target_task_id;
  std::string kind;  // sent as typed
};
struct TaskRelationRmArgs {
  std::string task_id;
  std::string relation_id;
};

struct TaskAttachAddArgs {
  std::string task_id;
  std::filesystem::path file;
  std::optional<std::string> content_type;
};
struct TaskAttachGetArgs {
  std::string task_id;
  std::string attachment_id;
  std::filesystem::path out;
};
struct TaskAttachRmArgs {
  std::string task_id;
  std::string attachment_id;
};

struct TaskCommentListArgs {
  std::string task_id;
};
struct TaskCommentAddArgs {
  std::string task_id;
};
// `set` and `rm` name the same two ids.
struct TaskCommentRefArgs {
  std::string task_id;
  std::string comment_id;
};
using TaskCommentSetArgs = TaskCommentRefArgs;
using TaskCommentRmArgs = TaskCommentRefArgs;

}  // namespace korvella::cli
