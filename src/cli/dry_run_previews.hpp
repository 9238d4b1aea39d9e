#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/op_outcome.hpp"

namespace korvella::cli {

// Under --dry-run a create command shows what it would write, built from its
// own inputs before any session is opened: plain text, nothing sealed, no id
// minted, nothing looked up, every argument exactly as typed. Each builder
// gives nothing without --dry-run, else a DryRun outcome whose action is the
// name of the MCP tool doing the same write.

struct TaskPreviewInput {
  std::string title{};
  std::optional<std::string> details{};
  std::optional<std::string> project_id{};
  std::optional<std::string> project_section_id{};
  std::optional<std::string> workflow_state_id{};
  std::optional<std::string> assignee_user_id{};
  std::optional<std::string> assignee_agent_id{};
  std::optional<std::string> parent_task_id{};
  std::optional<std::string> due_at{};
  std::optional<std::int32_t> duration_minutes{};
  std::optional<std::string> priority{};
  std::vector<std::string> label_ids{};
  std::optional<std::string> recurrence_frequency{};
};
std::optional<core::OpOutcome> dry_run_task_preview(bool dry_run, const TaskPreviewInput& input);

struct ProjectPreviewInput {
  std::string name{};
  std::optional<std::string> description{};
  std::optional<std::string> task_key_prefix{};
};
std::optional<core::OpOutcome> dry_run_project_preview(bool dry_run, const ProjectPreviewInput& input);

struct LabelPreviewInput {
  std::string name{};
  std::optional<std::string> org_id{};
};
std::optional<core::OpOutcome> dry_run_label_preview(bool dry_run, const LabelPreviewInput& input);

struct HabitCategoryPreviewInput {
  std::string name{};
  std::optional<std::string> icon_key{};
  std::optional<std::string> color_token{};
  std::optional<std::int32_t> sort_order{};
};
std::optional<core::OpOutcome> dry_run_habit_category_preview(bool dry_run,
                                                              const HabitCategoryPreviewInput& input);

struct HabitPreviewInput {
  std::string name{};
  std::optional<std::string> description{};
  std::optional<std::string> category_id{};
  std::optional<std::string> cadence{};
  std::optional<std::string> goal_type{};
  std::optional<std::string> schedule_type{};
  std::optional<double> target_value{};  // a value that is not finite shows as null
};
std::optional<core::OpOutcome> dry_run_habit_preview(bool dry_run, const HabitPreviewInput& input);

struct CalendarPreviewInput {
  std::string name{};
  std::optional<std::string> color_token{};
  std::optional<std::int32_t> sort_order{};
  std::optional<std::string> kind{};
  bool hide = false;     // shows "isVisible": false, before anything else
  bool visible = false;  // shows "isVisible": true; neither flag shows null
};
std::optional<core::OpOutcome> dry_run_calendar_preview(bool dry_run, const CalendarPreviewInput& input);

struct CalendarBlockPreviewInput {
  std::string title{};
  std::string starts_at{};
  std::string ends_at{};
  std::optional<std::string> task_id{};
  bool allow_soft_conflict = false;
  std::optional<std::string> recurrence_frequency{};
  std::optional<std::string> location{};
  std::optional<std::string> description{};
  std::vector<std::int32_t> reminder_minutes_before{};
  std::optional<std::string> korvella_calendar_id{};
};
std::optional<core::OpOutcome> dry_run_calendar_block_preview(bool dry_run,
                                                              const CalendarBlockPreviewInput& input);

struct TaskRelationPreviewInput {
  std::string source_task_id{};
  std::string target_task_id{};
  std::string kind{};
  std::optional<std::string> custom_label{};
};
std::optional<core::OpOutcome> dry_run_task_relation_preview(bool dry_run,
                                                             const TaskRelationPreviewInput& input);

struct CommentPreviewInput {
  std::string task_id{};
  std::string body{};
};
std::optional<core::OpOutcome> dry_run_comment_preview(bool dry_run, const CommentPreviewInput& input);

struct AttachmentPreviewInput {
  std::string task_id{};
  std::filesystem::path file{};  // as passed; shown with invalid sequences replaced by U+FFFD
  std::string file_name{};
  std::optional<std::string> content_type{};
};
std::optional<core::OpOutcome> dry_run_attachment_preview(bool dry_run, const AttachmentPreviewInput& input);

struct AgentPreviewInput {
  std::string name{};
};
std::optional<core::OpOutcome> dry_run_agent_preview(bool dry_run, const AgentPreviewInput& input);

struct AgentTokenPreviewInput {
  std::string agent_id{};
};
std::optional<core::OpOutcome> dry_run_agent_token_preview(bool dry_run, const AgentTokenPreviewInput& input);

}  // namespace korvella::cli
