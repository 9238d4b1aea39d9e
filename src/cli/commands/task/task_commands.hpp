#pragma once

#include <string_view>

#include "base/cli_error.hpp"
#include "cli/command_spec.hpp"
#include "cli/commands/task/task_args.hpp"

namespace korvella::cli {

struct GlobalArgs;

// `task` with list, get, add, set, done, reopen, cancel, skip, pause, resume,
// block, unblock, rm, repair-recurrence, reorder and the groups relation,
// attach and comment, in that order.
CommandSpec define_task();

// Reads.
ExitResult run_task_list(const GlobalArgs& globals, const TaskListArgs& args);
ExitResult run_task_get(const GlobalArgs& globals, const TaskIdArgs& args);

// Writes of the task itself.
ExitResult run_task_add(const GlobalArgs& globals, const TaskAddArgs& args);
ExitResult run_task_set(const GlobalArgs& globals, const TaskSetArgs& args);
ExitResult run_task_done(const GlobalArgs& globals, const TaskIdArgs& args);
ExitResult run_task_reopen(const GlobalArgs& globals, const TaskIdArgs& args);
ExitResult run_task_cancel(const GlobalArgs& globals, const TaskIdArgs& args);
ExitResult run_task_skip(const GlobalArgs& globals, const TaskIdArgs& args);
ExitResult run_task_pause(const GlobalArgs& globals, const TaskIdArgs& args);
ExitResult run_task_resume(const GlobalArgs& globals, const TaskIdArgs& args);
// `block` and `unblock` run one update that writes the blocked flag.
ExitResult run_task_block(const GlobalArgs& globals, std::string_view id, bool blocked);
ExitResult run_task_mark_blocked(const GlobalArgs& globals, const TaskIdArgs& args);
ExitResult run_task_mark_unblocked(const GlobalArgs& globals, const TaskIdArgs& args);
ExitResult run_task_rm(const GlobalArgs& globals, const TaskRmArgs& args);
ExitResult run_task_repair_recurrence(const GlobalArgs& globals, const TaskRepairRecurrenceArgs& args);
ExitResult run_task_reorder(const GlobalArgs& globals, const TaskReorderArgs& args);

// Relations, attachments and comments.
ExitResult run_task_relation_list(const GlobalArgs& globals, const TaskRelationListArgs& args);
ExitResult run_task_relation_add(const GlobalArgs& globals, const TaskRelationAddArgs& args);
ExitResult run_task_relation_rm(const GlobalArgs& globals, const TaskRelationRmArgs& args);
ExitResult run_task_attach_add(const GlobalArgs& globals, const TaskAttachAddArgs& args);
ExitResult run_task_attach_get(const GlobalArgs& globals, const TaskAttachGetArgs& args);
ExitResult run_task_attach_rm(const GlobalArgs& globals, const TaskAttachRmArgs& args);
ExitResult run_task_comment_list(const GlobalArgs& globals, const TaskCommentListArgs& args);
ExitResult run_task_comment_add(const GlobalArgs& globals, const TaskCommentAddArgs& args);
ExitResult run_task_comment_set(const GlobalArgs& globals, const TaskCommentSetArgs& args);
ExitResult run_task_comment_rm(const GlobalArgs& globals, const TaskCommentRmArgs& args);

}  // namespace korvella::cli
