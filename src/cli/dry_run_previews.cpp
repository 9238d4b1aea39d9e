/*
 * Builds the outcome a create command shows under --dry-run: an action name and a JSON object of
 * the values that were given. Each public function passes the flag, its action name and a builder
 * lambda to the shared preview helper. A real write gets nullopt back, which tells the caller to
 * carry on. The functions work only from their input structs and need no session, so a caller can
 * settle a dry run before opening one.
 */
#include "cli/dry_run_previews.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace korvella::cli {
namespace {

using nlohmann::json;

// Keeps the key in the object with a null value when nothing was given, so a preview has the same
// keys whatever the user left out.
template <class T>
json nullable(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// JSON cannot write NaN or infinity as a number, so those become null, just like an absent value.
json nullable_finite(const std::optional<double>& value) {
  return value && std::isfinite(*value) ? json(*value) : json(nullptr);
}

// The one place that honours the flag, so no builder can build or print a
// preview on a real write.
template <class Build>
std::optional<core::OpOutcome> preview(bool dry_run, const char* action, Build build) {
  // The builder has not run at this point, so a real write does not pay for building the JSON. The
  // lambdas capture by reference, which is sound because build is called before preview returns.
  if (!dry_run) return std::nullopt;
  return core::OpOutcome::dry_run(action, build());
}

}  // namespace

std::optional<core::OpOutcome> dry_run_task_preview(bool dry_run, const TaskPreviewInput& in) {
  return preview(dry_run, "create_task", [&] {
    // Braced pairs that start with a string become a JSON object in nlohmann. Title and labels are
    // written directly: without labels the result is an empty array, not null.
    return json{{"title", in.title},
                {"details", nullable(in.details)},
                {"projectId", nullable(in.project_id)},
                {"projectSectionId", nullable(in.project_section_id)},
                {"workflowStateId", nullable(in.workflow_state_id)},
                {"assigneeUserId", nullable(in.assignee_user_id)},
                {"assigneeAgentId", nullable(in.assignee_agent_id)},
                {"parentTaskId", nullable(in.parent_task_id)},
                {"dueAt", nullable(in.due_at)},
                {"durationMinutes", nullable(in.duration_minutes)},
                {"priority", nullable(in.priority)},
                {"labelIds", in.label_ids},
                {"recurrenceFrequency", nullable(in.recurrence_frequency)}};
  });
}

// Only the name is always a value. A missing description or key prefix shows as null, and no
// prefix is made up for the preview.
std::optional<core::OpOutcome> dry_run_project_preview(bool dry_run, const ProjectPreviewInput& in) {
  return preview(dry_run, "create_project", [&] {
    return json{{"name", in.name},
                {"description", nullable(in.description)},
                {"taskKeyPrefix", nullable(in.task_key_prefix)}};
  });
}

std::optional<core::OpOutcome> dry_run_label_preview(bool dry_run, const LabelPreviewInput& in) {
  return preview(dry_run, "create_label", [&] {
    return json{{"name", in.name}, {"orgId", nullable(in.org_id)}};
  });
}

std::optional<core::OpOutcome> dry_run_habit_category_preview(bool dry_run,
                                                              const HabitCategoryPreviewInput& in) {
  return preview(dry_run, "create_habit_category", [&] {
    // A missing sort order shows as null, which keeps it distinct from an explicit 0.
    return json{{"name", in.name},
                {"iconKey", nullable(in.icon_key)},
                {"colorToken", nullable(in.color_token)},
                {"sortOrder", nullable(in.sort_order)}};
  });
}

std::optional<core::OpOutcome> dry_run_habit_preview(bool dry_run, const HabitPreviewInput& in) {
  return preview(dry_run, "create_habit", [&] {
    // The target value is the one field here that goes through nullable_finite: 2.5 stays 2.5,
    // while NaN shows as null.
    return json{{"name", in.name},
                {"description", nullable(in.description)},
                {"categoryId", nullable(in.category_id)},
                {"cadence", nullable(in.cadence)},
                {"goalType", nullable(in.goal_type)},
                {"scheduleType", nullable(in.schedule_type)},
                {"targetValue", nullable_finite(in.target_value)}};
  });
}

std::optional<core::OpOutcome> dry_run_calendar_preview(bool dry_run, const CalendarPreviewInput& in) {
  return preview(dry_run, "create_calendar", [&] {
    // Hide is tested first and wins when both flags are set. With neither, the value is null
    // instead of a guessed default, so "not stated" stays distinct from true and false.
    const json is_visible = in.hide ? json(false) : in.visible ? json(true) : json(nullptr);
    return json{{"name", in.name},
                {"colorToken", nullable(in.color_token)},
                {"sortOrder", nullable(in.sort_order)},
                {"kind", nullable(in.kind)},
                {"isVisible", is_visible}};
  });
}

std::optional<core::OpOutcome> dry_run_calendar_block_preview(bool dry_run,
                                                              const CalendarBlockPreviewInput& in) {
  return preview(dry_run, "create_calendar_block", [&] {
    // Title, start and end are written as given, with no check here that the end follows the
    // start. The soft-conflict flag is a plain value, so leaving it off shows false and not null.
    return json{{"title", in.title},
                {"startsAt", in.starts_at},
                {"endsAt", in.ends_at},
                {"taskId", nullable(in.task_id)},
                {"allowSoftConflict", in.allow_soft_conflict},
                {"recurrenceFrequency", nullable(in.recurrence_frequency)},
                {"location", nullable(in.location)},
                {"description", nullable(in.description)},
                {"reminderMinutesBefore", in.reminder_minutes_before},
                {"korvellaCalendarId", nullable(in.korvella_calendar_id)}};
  });
}

std::optional<core::OpOutcome> dry_run_task_relation_preview(bool dry_run,
                                                             const TaskRelationPreviewInput& in) {
  return preview(dry_run, "create_task_relation", [&] {
    // Both task ids and the kind are written as given; only the custom label can be null.
    return json{{"sourceTaskId", in.source_task_id},
                {"targetTaskId", in.target_task_id},
                {"kind", in.kind},
                {"customLabel", nullable(in.custom_label)}};
  });
}

std::optional<core::OpOutcome> dry_run_comment_preview(bool dry_run, const CommentPreviewInput& in) {
  return preview(dry_run, "create_task_comment", [&] {
    return json{{"taskId", in.task_id}, {"body", in.body}};
  });
}

std::optional<core::OpOutcome> dry_run_attachment_preview(bool dry_run, const AttachmentPreviewInput& in) {
  return preview(dry_run, "add_task_attachment", [&] {
    // The path may hold bytes that are not UTF-8, and nlohmann by default throws when it
    // serialises such a string, hence the lossy conversion. The file is not opened here, so a
    // preview says nothing about whether it exists.
    return json{{"taskId", in.task_id},
                {"file", utf8_lossy(in.file.native())},
                {"fileName", in.file_name},
                {"contentType", nullable(in.content_type)}};
  });
}

std::optional<core::OpOutcome> dry_run_agent_preview(bool dry_run, const AgentPreviewInput& in) {
  // A single pair in double braces still makes an object, {"name": ...}, not an array of two
  // strings.
  return preview(dry_run, "create_agent", [&] { return json{{"name", in.name}}; });
}

std::optional<core::OpOutcome> dry_run_agent_token_preview(bool dry_run, const AgentTokenPreviewInput& in) {
  // Shows only which agent the token would be for; no token is created for the preview.
  return preview(dry_run, "issue_agent_token", [&] { return json{{"agentId", in.agent_id}}; });
}

}  // namespace korvella::cli
