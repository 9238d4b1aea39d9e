/*
 * Checks how TaskSummary rows and TaskLabel entries are read from JSON, as objects and as arrays.
 * A realistic row shows the values arriving in their fields, and a smallest valid row shows the
 * defaults. Tables of altered rows are then compared with the exact failure message, or ok.
 * is_recurring is tried on both rows, and the key numbering is checked against the array
 * positions.
 */
#include "records/task_rows.hpp"

#include <gtest/gtest.h>

#include "support/json_outcome.hpp"

namespace korvella::records {
namespace {

using testing::read_message;

TEST(TaskSummary, ReadsARealisticRow) {
  // The last three members are not fields of a summary and are skipped. The task key number is the
  // lowest signed 64-bit value, which has to be read without overflow.
  auto row = json::read_json_document<TaskSummary>(R"({
    "id":"0190a3c4-0000-7000-8000-0000000000f1","encryptedContent":"c3VidGFzaw==","contentVersion":2,
    "isCompleted":true,"dueAt":"2026-06-03","priority":"Critical","isBlocked":true,
    "workflowStateId":"w","taskKeyProjectId":"p","taskKeyNumber":-9223372036854775808,
    "taskKeyEncryptedPrefix":"cHJl","recurrenceSeriesId":"s","recurrenceFrequency":"Monthly",
    "seriesKeyEpoch":-1,"resourceId":"r","resourceKind":"Project","assigneeUserId":"u",
    "assigneeAgentId":"a","assigneeDisplayName":"Bo","sortOrder":-4,"createdAt":"c","completedAt":"d",
    "projectId":"skipped","parentTaskId":"skipped","durationMinutes":5})");
  ASSERT_TRUE(row) << row.error().text();
  EXPECT_EQ(row->encrypted_content, "c3VidGFzaw==");
  EXPECT_EQ(row->content_version, 2);
  EXPECT_TRUE(row->is_completed && row->is_blocked);
  EXPECT_EQ(row->priority, "Critical");
  EXPECT_EQ(row->task_key_number, INT64_MIN);
  EXPECT_EQ(row->series_key_epoch, -1);
  EXPECT_EQ(row->resource_kind, ResourceKind::Project);
  EXPECT_EQ(row->assignee_agent_id, "a");
  EXPECT_EQ(row->sort_order, -4);
  EXPECT_EQ(row->completed_at, "d");
  // This row has a series and the frequency Monthly; the smallest row further down has no series
  // and the frequency None, and must give false.
  EXPECT_TRUE(is_recurring(*row));
}

// The closing brace is left off on purpose, so this is not valid JSON until row_with adds it.
constexpr const char* k_row =
    R"({"id":"i","isCompleted":false,"priority":"Low","recurrenceFrequency":"None","createdAt":"c")";
// The members text has to start with a comma, or be empty for the smallest valid row.
std::string row_with(const std::string& members) { return std::string(k_row) + members + "}"; }

TEST(TaskSummary, PresenceAndFailures) {
  auto minimal = json::read_json_document<TaskSummary>(row_with(""));
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->due_at || minimal->resource_kind || minimal->task_key_number ||
               minimal->completed_at);
  // Absent numbers read as 0, although the table refuses an explicit null for either of them.
  EXPECT_EQ(minimal->content_version + minimal->sort_order, 0);
  EXPECT_FALSE(minimal->is_blocked);
  EXPECT_FALSE(is_recurring(*minimal));

  struct Case {
    std::string document;
    std::string message;
  };
  // Integers must be written as such, so 1.0 is refused even though its value is whole. The
  // 21-element array reads because just the last of 22 fields is missing. The 13-element one ends
  // at recurrenceFrequency, position 12; positions 13 to 19 may be left out, so it fails at
  // createdAt, position 20, and reports length 20.
  const Case cases[] = {
      {R"({"id":"i","isCompleted":false,"priority":"Low","createdAt":"c","dueAt":null})",
       "missing field `recurrenceFrequency`"},
      {R"({"id":"i","priority":"Low","recurrenceFrequency":"None"})", "missing field `isCompleted`"},
      {row_with(R"(,"sortOrder":null)"), "invalid type: null, expected i32"},
      {row_with(R"(,"contentVersion":null)"), "invalid type: null, expected i32"},
      {row_with(R"(,"dueAt":null,"resourceKind":null)"), "ok"},
      {row_with(R"(,"sortOrder":2147483648)"), "invalid value: integer `2147483648`, expected i32"},
      {row_with(R"(,"contentVersion":1.0)"), "invalid type: floating point `1.0`, expected i32"},
      {row_with(R"(,"taskKeyNumber":9223372036854775807)"), "ok"},
      {row_with(R"(,"resourceKind":"Group")"), "unknown variant `Group`, expected `Task` or `Project`"},
      {row_with(R"(,"id":"j")"), "duplicate field `id`"},
      {R"(["i",null,0,false,null,"Low",false,null,null,null,null,null,"None",null,null,null,null,null,null,0,"c"])",
       "ok"},
      {R"(["i",null,0,false,null,"Low",false,null,null,null,null,null,"None"])",
       "invalid length 20, expected struct TaskSummary with 22 elements"},
      {"[]", "invalid length 0, expected struct TaskSummary with 22 elements"},
      {"true", "invalid type: boolean `true`, expected struct TaskSummary"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_message<TaskSummary>(c.document), c.message) << c.document;

  // An answer without rows is a valid, empty list, and white space around and inside the brackets
  // does not matter.
  auto empty_answer = json::read_json_document<std::vector<TaskSummary>>(" [ ] ");
  ASSERT_TRUE(empty_answer);
  EXPECT_TRUE(empty_answer->empty());
  // The number equals the array position, where sortOrder is the 0 before createdAt. An unknown
  // key such as projectId gets 22, one past the last position.
  EXPECT_EQ(task_summary_field_from_key("sortOrder"), 19u);
  EXPECT_EQ(task_summary_field_from_key("projectId"), 22u);
}

TEST(TaskLabel, Forms) {
  auto only_id = json::read_json_document<TaskLabel>(R"({"id":"l"})");
  ASSERT_TRUE(only_id);
  EXPECT_FALSE(only_id->encrypted_content);
  // An array that ends after the id is accepted and leaves the content unset, just like an object
  // without that member.
  auto one_text = json::read_json_document<TaskLabel>(R"(["l"])");
  ASSERT_TRUE(one_text);
  EXPECT_EQ(one_text->id, "l");
  EXPECT_FALSE(one_text->encrypted_content);
  EXPECT_EQ(read_message<TaskLabel>(R"({"encryptedContent":"x"})"), "missing field `id`");
  EXPECT_EQ(read_message<TaskLabel>("[]"), "invalid length 0, expected struct TaskLabel with 2 elements");
  // Both fields are filled here, so the extra 1 is reported as trailing and not as a wrong length.
  EXPECT_EQ(read_message<TaskLabel>(R"(["l","x",1])"), "trailing characters");
}

}  // namespace
}  // namespace korvella::records
