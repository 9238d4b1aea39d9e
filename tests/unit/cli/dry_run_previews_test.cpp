/*
 * Checks that each dry-run preview builder returns nothing while the flag is off and, once it is
 * on, a DryRun outcome with an action name and a JSON object describing the request. The builders
 * take different argument structs, so each row wraps its call in a lambda that needs only the
 * flag, and one test body serves them all. A closing test looks at the types of numbers, which
 * comparing JSON values does not tell apart.
 */
#include "cli/dry_run_previews.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

namespace korvella::cli {
namespace {

using nlohmann::json;
using Builder = std::function<std::optional<core::OpOutcome>(bool)>;

struct PreviewCase {
  // Used as the test's name suffix, so it has to be unique and made of letters, digits and
  // underscores.
  const char* name;
  // The lambda fixes the arguments, so the test can run the same request with the flag off and on
  // and compare nothing but the effect of the flag.
  Builder build;
  const char* action;
  // Compared as a whole, so a missing or extra field fails the row; the order of keys does not
  // matter, but the order inside arrays does. One-field rows need their double braces: {{"name",
  // "Helper"}} is an object, while {"name", "Helper"} would be an array of two strings.
  json preview;
};

class DryRunPreviewTest : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(DryRunPreviewTest, BuildsPreviewOnlyUnderDryRun) {
  const auto& c = GetParam();
  // Flag off must mean an empty optional, not an outcome with an empty value.
  EXPECT_FALSE(c.build(false).has_value());
  const auto outcome = c.build(true);
  // Stops the test here if there is no outcome, since the lines below dereference it.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->kind(), core::OpOutcome::Kind::DryRun);
  EXPECT_EQ(outcome->action(), c.action);
  // The dump is evaluated only on a mismatch and prints the complete object that was built,
  // indented by two spaces.
  EXPECT_EQ(outcome->value(), c.preview) << outcome->value().dump(2);
}

// Designated initializers leave unnamed members at their defaults, and the rows fix what becomes
// of those: unset options appear as null and are not left out, while unset task labels appear as
// an empty array. A calendar's isVisible is drawn from two flags: neither gives null, visible
// alone gives true, and hide together with visible gives false.
INSTANTIATE_TEST_SUITE_P(
    Builders, DryRunPreviewTest,
    ::testing::Values(
        PreviewCase{"task_title_only",
                    [](bool d) { return dry_run_task_preview(d, {.title = "Buy milk"}); },
                    "create_task",
                    {{"title", "Buy milk"},
                     {"details", nullptr},
                     {"projectId", nullptr},
                     {"projectSectionId", nullptr},
                     {"workflowStateId", nullptr},
                     {"assigneeUserId", nullptr},
                     {"assigneeAgentId", nullptr},
                     {"parentTaskId", nullptr},
                     {"dueAt", nullptr},
                     {"durationMinutes", nullptr},
                     {"priority", nullptr},
                     {"labelIds", json::array()},
                     {"recurrenceFrequency", nullptr}}},
        PreviewCase{"task_all_as_typed",
                    [](bool d) {
                      // Values pass through as typed, with no trimming, checking or sorting: the
                      // negative duration, the padded priority, the due date that is no date and
                      // the repeated label "l2" all come back unchanged. The empty title stays ""
                      // and does not turn into null.
                      return dry_run_task_preview(d, {.title = "",
                                                      .details = " notes\r\nmore ",
                                                      .project_id = "P",
                                                      .project_section_id = "S",
                                                      .workflow_state_id = "W",
                                                      .assignee_user_id = "U",
                                                      .assignee_agent_id = "A",
                                                      .parent_task_id = "T0",
                                                      .due_at = "tomorrow-ish",
                                                      .duration_minutes = -90,
                                                      .priority = " HIGH ",
                                                      .label_ids = {"l2", "l1", "l2"},
                                                      .recurrence_frequency = "weekly"});
                    },
                    "create_task",
                    {{"title", ""},
                     {"details", " notes\r\nmore "},
                     {"projectId", "P"},
                     {"projectSectionId", "S"},
                     {"workflowStateId", "W"},
                     {"assigneeUserId", "U"},
                     {"assigneeAgentId", "A"},
                     {"parentTaskId", "T0"},
                     {"dueAt", "tomorrow-ish"},
                     {"durationMinutes", -90},
                     {"priority", " HIGH "},
                     {"labelIds", {"l2", "l1", "l2"}},
                     {"recurrenceFrequency", "weekly"}}},
        PreviewCase{"project",
                    [](bool d) { return dry_run_project_preview(d, {.name = "Home", .description = "d"}); },
                    "create_project",
                    {{"name", "Home"}, {"description", "d"}, {"taskKeyPrefix", nullptr}}},
        PreviewCase{"label",
                    [](bool d) { return dry_run_label_preview(d, {.name = "Urgent", .org_id = "O"}); },
                    "create_label",
                    {{"name", "Urgent"}, {"orgId", "O"}}},
        PreviewCase{"habit_category",
                    [](bool d) {
                      // The unset colour token still appears as null between the filled fields,
                      // and the sort order stays a number.
                      return dry_run_habit_category_preview(
                          d, {.name = "Health", .icon_key = "heart", .sort_order = 3});
                    },
                    "create_habit_category",
                    {{"name", "Health"}, {"iconKey", "heart"}, {"colorToken", nullptr}, {"sortOrder", 3}}},
        PreviewCase{"habit_fractional_target",
                    [](bool d) {
                      // 2.5 has an exact binary form, so comparing for equality is sound here. The
                      // infinite target in the next row must become null in the preview itself,
                      // because JSON has no way to write infinity.
                      return dry_run_habit_preview(
                          d, {.name = "Water", .cadence = "Daily", .target_value = 2.5});
                    },
                    "create_habit",
                    {{"name", "Water"},
                     {"description", nullptr},
                     {"categoryId", nullptr},
                     {"cadence", "Daily"},
                     {"goalType", nullptr},
                     {"scheduleType", nullptr},
                     {"targetValue", 2.5}}},
        PreviewCase{"habit_infinite_target",
                    [](bool d) { return dry_run_habit_preview(d, {.name = "W", .target_value = INFINITY}); },
                    "create_habit",
                    {{"name", "W"},
                     {"description", nullptr},
                     {"categoryId", nullptr},
                     {"cadence", nullptr},
                     {"goalType", nullptr},
                     {"scheduleType", nullptr},
                     {"targetValue", nullptr}}},
        PreviewCase{"calendar_no_visibility_flag",
                    [](bool d) { return dry_run_calendar_preview(d, {.name = "Work", .kind = "team"}); },
                    "create_calendar",
                    {{"name", "Work"},
                     {"colorToken", nullptr},
                     {"sortOrder", nullptr},
                     {"kind", "team"},
                     {"isVisible", nullptr}}},
        PreviewCase{
            "calendar_hide_wins",
            [](bool d) { return dry_run_calendar_preview(d, {.name = "W", .hide = true, .visible = true}); },
            "create_calendar",
            {{"name", "W"},
             {"colorToken", nullptr},
             {"sortOrder", nullptr},
             {"kind", nullptr},
             {"isVisible", false}}},
        PreviewCase{"calendar_visible",
                    [](bool d) { return dry_run_calendar_preview(d, {.name = "W", .visible = true}); },
                    "create_calendar",
                    {{"name", "W"},
                     {"colorToken", nullptr},
                     {"sortOrder", nullptr},
                     {"kind", nullptr},
                     {"isVisible", true}}},
        PreviewCase{"calendar_block_reminders_in_order",
                    [](bool d) {
                      // The reminders keep their given order, 15 before 0, and the 0 is kept as a
                      // real value instead of being taken for unset. The times are passed on as
                      // the same strings.
                      return dry_run_calendar_block_preview(d, {.title = "Focus",
                                                                .starts_at = "2025-01-01T09:00:00Z",
                                                                .ends_at = "2025-01-01T10:00:00Z",
                                                                .allow_soft_conflict = true,
                                                                .reminder_minutes_before = {15, 0}});
                    },
                    "create_calendar_block",
                    {{"title", "Focus"},
                     {"startsAt", "2025-01-01T09:00:00Z"},
                     {"endsAt", "2025-01-01T10:00:00Z"},
                     {"taskId", nullptr},
                     {"allowSoftConflict", true},
                     {"recurrenceFrequency", nullptr},
                     {"location", nullptr},
                     {"description", nullptr},
                     {"reminderMinutesBefore", {15, 0}},
                     {"korvellaCalendarId", nullptr}}},
        PreviewCase{
            "task_relation",
            [](bool d) {
              // The custom label is carried beside the kind as a field of its own and does not
              // replace it.
              return dry_run_task_relation_preview(
                  d,
                  {.source_task_id = "A", .target_task_id = "B", .kind = "custom", .custom_label = "feeds"});
            },
            "create_task_relation",
            {{"sourceTaskId", "A"}, {"targetTaskId", "B"}, {"kind", "custom"}, {"customLabel", "feeds"}}},
        PreviewCase{
            "comment",
            [](bool d) { return dry_run_comment_preview(d, {.task_id = "T", .body = "line 1\nline 2"}); },
            "create_task_comment",
            {{"taskId", "T"}, {"body", "line 1\nline 2"}}},
        PreviewCase{"attachment_unknown_type_and_lossy_path",
                    [](bool d) {
                      // The lone byte E9 is not valid UTF-8, and the JSON library throws when it
                      // dumps such a string. The preview therefore shows U+FFFD, the bytes EF BF
                      // BD, in its place, so the path shown can differ from the real one. An
                      // unknown content type is null, not a guessed default.
                      return dry_run_attachment_preview(
                          d, {.task_id = "T", .file = "in/caf\xE9/x.bin", .file_name = "x.bin"});
                    },
                    "add_task_attachment",
                    {{"taskId", "T"},
                     {"file", "in/caf\xEF\xBF\xBD/x.bin"},
                     {"fileName", "x.bin"},
                     {"contentType", nullptr}}},
        PreviewCase{"agent",
                    [](bool d) { return dry_run_agent_preview(d, {.name = "Helper"}); },
                    "create_agent",
                    {{"name", "Helper"}}},
        PreviewCase{"agent_token",
                    [](bool d) { return dry_run_agent_token_preview(d, {.agent_id = "G"}); },
                    "issue_agent_token",
                    {{"agentId", "G"}}}),
    [](const auto& info) { return info.param.name; });

// The table above cannot catch a wrong number type, because the JSON library treats 3 and 3.0 as
// equal.
TEST(DryRunPreviewNumbersTest, IntegersStayIntegersAndTargetIsFloat) {
  // The flag is true in these calls, so the builders return filled optionals and the results are
  // read without a check.
  const auto task = dry_run_task_preview(true, {.title = "t", .duration_minutes = 90});
  EXPECT_TRUE(task->value()["durationMinutes"].is_number_integer());
  const auto habit = dry_run_habit_preview(true, {.name = "h", .target_value = 3.0});
  EXPECT_TRUE(habit->value()["targetValue"].is_number_float());
  // The text shows the difference that the comparison hides: a target stored as an integer would
  // print as "3".
  EXPECT_EQ(habit->value()["targetValue"].dump(), "3.0");
  // Not-a-number has no JSON form either, so it must end as null, just like the infinite target in
  // the table.
  const auto nan = dry_run_habit_preview(true, {.name = "h", .target_value = std::nan("")});
  EXPECT_TRUE(nan->value()["targetValue"].is_null());
}

}  // namespace
}  // namespace korvella::cli
