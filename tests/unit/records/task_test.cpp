/*
 * Checks how a Task is read from JSON, both as an object with named keys and as an array with
 * fixed positions, and which message a bad document gives. One full document gives every key, and
 * a fragment with only the required keys is the base that the default, failure and page tests
 * extend through with(). The array form and task_field_from_key share the same 42 positions, so
 * adding or moving a field changes expected numbers in several tests at once. The last test covers
 * is_recurring on a Task built by hand.
 */
#include "records/task.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/json_outcome.hpp"

namespace korvella::records {
namespace {

using testing::read_message;

// A task as a page of the listing carries it: every key, with one label, one
// subtask and one attachment.
constexpr const char* k_full_task = R"({
  "id": "0190a3c4-1b2c-7d3e-8f40-5a6b7c8d9e0f",
  "encryptedContent": "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRob",
  "contentVersion": 3,
  "isCompleted": false,
  "canceledAt": null,
  "dueAt": "2026-06-05T14:00:00Z",
  "durationMinutes": 45,
  "projectId": "0190a3c4-0000-7000-8000-000000000001",
  "projectEncryptedContent": "cHJvamVjdA==",
  "projectResourceId": "0190a3c4-0000-7000-8000-0000000000aa",
  "projectSectionId": "0190a3c4-0000-7000-8000-000000000002",
  "projectSectionEncryptedContent": "c2VjdGlvbg==",
  "workflowStateId": "0190a3c4-0000-7000-8000-000000000003",
  "taskKeyProjectId": "0190a3c4-0000-7000-8000-000000000001",
  "taskKeyNumber": 9007199254740993,
  "taskKeyEncryptedPrefix": "cHJlZml4",
  "parentTaskId": null,
  "resourceId": "0190a3c4-0000-7000-8000-0000000000bb",
  "resourceKind": "Task",
  "orgId": "0190a3c4-0000-7000-8000-0000000000cc",
  "assigneeUserId": "0190a3c4-0000-7000-8000-0000000000dd",
  "assigneeAgentId": null,
  "assigneeDisplayName": "Ana \u00c5str\u00f6m",
  "labelDetails": [{"id": "0190a3c4-0000-7000-8000-0000000000e1", "encryptedContent": "bGFiZWw="}],
  "subtasks": [{"id": "0190a3c4-0000-7000-8000-0000000000f1", "isCompleted": true, "priority": "Low",
                "recurrenceFrequency": "None", "sortOrder": 2, "createdAt": "2026-06-01T08:00:00Z"}],
  "attachments": [{"id": "0190a3c4-0000-7000-8000-0000000000a1", "contentType": "image/png",
                   "sizeBytes": 20480, "createdAt": "2026-06-02T09:30:00Z"}],
  "subtaskCount": 1,
  "completedSubtaskCount": 1,
  "attachmentCount": 1,
  "priority": "High",
  "isBlocked": true,
  "recurrenceSeriesId": "0190a3c4-0000-7000-8000-0000000000ab",
  "recurrenceFrequency": "Weekly",
  "recurrenceInterval": 2,
  "recurrenceDaysMask": 42,
  "recurrenceEndsOn": "2026-12-31",
  "recurrenceCount": 10,
  "recurrenceFromCompletion": true,
  "recurrencePaused": true,
  "seriesKeyEpoch": 4,
  "createdAt": "2026-05-30T10:15:00.123Z",
  "completedAt": null,
  "aFutureKey": {"nested": [1, 2, 3]}
})";

// The document also carries aFutureKey, which is not one of the 42 fields: the read must skip its
// nested value and still succeed.
TEST(Task, ReadsEveryField) {
  auto read = json::read_json_document<Task>(k_full_task);
  ASSERT_TRUE(read) << read.error().text();
  const Task& t = *read;
  EXPECT_EQ(t.id, "0190a3c4-1b2c-7d3e-8f40-5a6b7c8d9e0f");
  EXPECT_EQ(t.encrypted_content, "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRob");
  EXPECT_EQ(t.content_version, 3);
  EXPECT_FALSE(t.is_completed);
  EXPECT_EQ(t.canceled_at, std::nullopt);
  EXPECT_EQ(t.due_at, "2026-06-05T14:00:00Z");
  EXPECT_EQ(t.duration_minutes, 45);
  EXPECT_EQ(t.project_id, "0190a3c4-0000-7000-8000-000000000001");
  EXPECT_EQ(t.project_encrypted_content, "cHJvamVjdA==");
  EXPECT_EQ(t.project_resource_id, "0190a3c4-0000-7000-8000-0000000000aa");
  EXPECT_EQ(t.project_section_id, "0190a3c4-0000-7000-8000-000000000002");
  EXPECT_EQ(t.project_section_encrypted_content, "c2VjdGlvbg==");
  EXPECT_EQ(t.workflow_state_id, "0190a3c4-0000-7000-8000-000000000003");
  EXPECT_EQ(t.task_key_project_id, "0190a3c4-0000-7000-8000-000000000001");
  // This is 2^53 + 1, which a double cannot hold: a reader that went through floating point would
  // give 9007199254740992 and fail here.
  EXPECT_EQ(t.task_key_number, 9007199254740993);
  EXPECT_EQ(t.task_key_encrypted_prefix, "cHJlZml4");
  EXPECT_EQ(t.parent_task_id, std::nullopt);
  EXPECT_EQ(t.resource_id, "0190a3c4-0000-7000-8000-0000000000bb");
  EXPECT_EQ(t.resource_kind, ResourceKind::Task);
  EXPECT_EQ(t.org_id, "0190a3c4-0000-7000-8000-0000000000cc");
  EXPECT_EQ(t.assignee_user_id, "0190a3c4-0000-7000-8000-0000000000dd");
  EXPECT_EQ(t.assignee_agent_id, std::nullopt);
  EXPECT_EQ(t.assignee_display_name, "Ana \xC3\x85str\xC3\xB6m");
  ASSERT_EQ(t.label_details.size(), 1u);
  EXPECT_EQ(t.label_details[0].encrypted_content, "bGFiZWw=");
  ASSERT_EQ(t.subtasks.size(), 1u);
  EXPECT_TRUE(t.subtasks[0].is_completed);
  EXPECT_EQ(t.subtasks[0].sort_order, 2);
  ASSERT_EQ(t.attachments.size(), 1u);
  EXPECT_EQ(t.attachments[0].size_bytes, 20480);
  // The attachment in the document has no such key, which must read as no value and not as an
  // error.
  EXPECT_EQ(t.attachments[0].encrypted_content, std::nullopt);
  EXPECT_EQ(t.subtask_count, 1u);
  EXPECT_EQ(t.completed_subtask_count, 1u);
  EXPECT_EQ(t.attachment_count, 1u);
  EXPECT_EQ(t.priority, "High");
  EXPECT_TRUE(t.is_blocked);
  EXPECT_EQ(t.recurrence_series_id, "0190a3c4-0000-7000-8000-0000000000ab");
  EXPECT_EQ(t.recurrence_frequency, "Weekly");
  EXPECT_EQ(t.recurrence_interval, 2);
  EXPECT_EQ(t.recurrence_days_mask, 42);
  EXPECT_EQ(t.recurrence_ends_on, "2026-12-31");
  EXPECT_EQ(t.recurrence_count, 10);
  EXPECT_TRUE(t.recurrence_from_completion);
  EXPECT_TRUE(t.recurrence_paused);
  EXPECT_EQ(t.series_key_epoch, 4);
  EXPECT_EQ(t.created_at, "2026-05-30T10:15:00.123Z");
  EXPECT_EQ(t.completed_at, std::nullopt);
}

// The closing brace is left off, so this text is not valid JSON by itself; with() adds more
// members and then the brace.
constexpr const char* k_required_only =
    R"({"id":"t","isCompleted":false,"projectId":"p","priority":"Low","recurrenceFrequency":"None","createdAt":"c")";

// members must be empty or start with a comma. A key that the base already has, such as priority,
// makes a duplicate.
std::string with(const std::string& members) { return std::string(k_required_only) + members + "}"; }

TEST(Task, RequiredKeysAloneGiveTheDefaults) {
  auto read = json::read_json_document<Task>(with(""));
  ASSERT_TRUE(read) << read.error().text();
  const Task& t = *read;
  // Each optional counts as true when it holds a value, even a zero, so one stray value among them
  // fails the line.
  EXPECT_FALSE(t.encrypted_content || t.canceled_at || t.due_at || t.duration_minutes || t.resource_kind ||
               t.task_key_number || t.series_key_epoch || t.completed_at || t.recurrence_days_mask);
  EXPECT_TRUE(t.label_details.empty() && t.subtasks.empty() && t.attachments.empty());
  EXPECT_EQ(t.subtask_count + t.completed_subtask_count + t.attachment_count, 0u);
  EXPECT_EQ(t.content_version, 0);
  EXPECT_EQ(t.recurrence_interval, 0);
  EXPECT_FALSE(t.is_blocked || t.recurrence_from_completion || t.recurrence_paused);
}

TEST(Task, FailuresNameTheirKeyAndType) {
  struct Case {
    std::string document;
    std::string message;
  };
  // Of several missing keys the earliest in field order is named: the first case lacks id and
  // createdAt and reports id. Keys match by exact case, so ID is skipped as unknown and id counts
  // as missing. A key that may be left out need not accept null: encryptedContent does, but
  // isBlocked, contentVersion and labelDetails do not. A null still marks its key as seen, which
  // makes the second resourceKind a duplicate. 2147483648 is one more than the largest i32.
  const Case cases[] = {
      {R"({"isCompleted":false,"projectId":"p","priority":"Low","recurrenceFrequency":"None"})",
       "missing field `id`"},
      {R"({"id":"t","isCompleted":false,"projectId":"p","recurrenceFrequency":"None"})",
       "missing field `priority`"},
      {R"({"ID":"t","isCompleted":false,"projectId":"p","priority":"Low","recurrenceFrequency":"None","createdAt":"c"})",
       "missing field `id`"},
      {R"({"id":"t","isCompleted":false,"ProjectId":"p","priority":"Low","recurrenceFrequency":"None","createdAt":"c"})",
       "missing field `projectId`"},
      {with(R"(,"labelDetails":null)"), "invalid type: null, expected a sequence"},
      {with(R"(,"labelDetails":[])"), "ok"},
      {with(R"(,"encryptedContent":null)"), "ok"},
      {with(R"(,"isBlocked":null)"), "invalid type: null, expected a boolean"},
      {with(R"(,"contentVersion":null)"), "invalid type: null, expected i32"},
      {with(R"(,"subtaskCount":-1)"), "invalid value: integer `-1`, expected usize"},
      {with(R"(,"attachmentCount":1.5)"), "invalid type: floating point `1.5`, expected usize"},
      {with(R"(,"contentVersion":2147483648)"), "invalid value: integer `2147483648`, expected i32"},
      {with(R"(,"taskKeyNumber":"7")"), "invalid type: string \"7\", expected i64"},
      {with(R"(,"priority":"High")"), "duplicate field `priority`"},
      {with(R"(,"resourceKind":null,"resourceKind":"Task")"), "duplicate field `resourceKind`"},
      {with(R"(,"resourceKind":"Project")"), "ok"},
      {with(R"(,"resourceKind":"task")"), "unknown variant `task`, expected `Task` or `Project`"},
      {with(R"(,"resourceKind":1)"), "expected value"},
      {with(R"(,"subtasks":[{"id":"s"}])"), "missing field `isCompleted`"},
      {with(R"(,"attachments":[1])"), "invalid type: integer `1`, expected struct TaskAttachment"},
      {with(R"(,"seriesKeyEpoch":300)"), "ok"},
      {"[]", "invalid length 0, expected struct Task with 42 elements"},
      {"\"t\"", "invalid type: string \"t\", expected struct Task"},
  };
  // read_message gives "ok" for a document that reads without error, so accepted and refused
  // documents share one table.
  for (const auto& c : cases) EXPECT_EQ(read_message<Task>(c.document), c.message) << c.document;
}

// The array form: element i fills position i.
std::string task_array(std::size_t count) {
  // The list has 42 elements in field order: "p" at position 7 is projectId, "Low" at 29 is
  // priority and "c" at 40 is createdAt. Keep count at 42 or less, because operator[] on a json
  // array that is not const grows it with nulls past the end instead of failing.
  nlohmann::json defaults = nlohmann::json::parse(R"([
    "t", null, 0, false, null, null, null, "p", null, null, null, null, null, null, null, null, null, null,
    null, null, null, null, null, [], [], [], 0, 0, 0, "Low", false, null, "None", 0, null, null, null,
    false, false, null, "c", null])");
  nlohmann::json out = nlohmann::json::array();
  for (std::size_t i = 0; i < count; ++i) out.push_back(defaults[i]);
  return out.dump();
}

TEST(Task, ArrayForm) {
  auto full = json::read_json_document<Task>(task_array(42));
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->project_id, "p");
  EXPECT_EQ(full->created_at, "c");
  // Position 41 is completedAt, which may be left out, so 41 elements still make a task.
  auto without_completed_at = json::read_json_document<Task>(task_array(41));
  ASSERT_TRUE(without_completed_at);
  EXPECT_FALSE(without_completed_at->completed_at);
  // The length in the message is the position of the first missing element that has no default,
  // which need not be the number of elements sent. With 40 elements that is createdAt at 40, and
  // with 29 it is priority at 29. With 5, positions 5 and 6 take their defaults and the read stops
  // at projectId, so the message says 7.
  EXPECT_EQ(read_message<Task>(task_array(40)), "invalid length 40, expected struct Task with 42 elements");
  EXPECT_EQ(read_message<Task>(task_array(29)), "invalid length 29, expected struct Task with 42 elements");
  EXPECT_EQ(read_message<Task>(task_array(5)), "invalid length 7, expected struct Task with 42 elements");
  EXPECT_EQ(read_message<Task>("[null]"), "invalid type: null, expected a string");
  std::string too_long = task_array(42);
  // Inserting before the last character puts a 43rd element inside the closing bracket.
  too_long.insert(too_long.size() - 1, ",1");
  EXPECT_EQ(read_message<Task>(too_long), "trailing characters");
}

TEST(Task, PagesAreArraysOfTasks) {
  std::string page = "[" + with("") + "," + std::string(k_full_task) + "]";
  auto read = json::read_json_document<std::vector<Task>>(page);
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[1].priority, "High");
  {
    json::Reader reader(page);
    auto tasks = read_task_array(reader);
    ASSERT_TRUE(tasks);
    EXPECT_EQ(tasks->size(), 2u);
  }
  // One bad task fails the page as a whole, and its message is the one that the task alone would
  // give.
  EXPECT_EQ(read_message<std::vector<Task>>("[" + with("") + ",{}]"), "missing field `id`");
}

// The numbers are the positions of the array form, and 42, one past the last field, stands for a
// key that is no field.
TEST(Task, FieldFromKey) {
  EXPECT_EQ(task_field_from_key("id"), 0u);
  EXPECT_EQ(task_field_from_key("labelDetails"), 23u);
  EXPECT_EQ(task_field_from_key("subtaskCount"), 26u);
  EXPECT_EQ(task_field_from_key("priority"), 29u);
  EXPECT_EQ(task_field_from_key("completedAt"), 41u);
  EXPECT_EQ(task_field_from_key("ID"), 42u);
  EXPECT_EQ(task_field_from_key(""), 42u);
}

// A series id alone makes a task recurring, whatever the frequency says. Without one, the word
// none in the three letter cases tried here means not recurring, but nothing is trimmed: "None "
// and the empty string count as recurring.
TEST(Task, Recurrence) {
  struct Case {
    const char* frequency;
    bool series;
    bool recurring;
  };
  const Case cases[] = {
      {"None", false, false}, {"NONE", false, false}, {"none", false, false}, {"None", true, true},
      {"Daily", false, true}, {"", false, true},      {"None ", false, true},
  };
  for (const auto& c : cases) {
    Task t;
    t.recurrence_frequency = c.frequency;
    if (c.series) t.recurrence_series_id = "s";
    EXPECT_EQ(is_recurring(t), c.recurring) << c.frequency << c.series;
  }
}

}  // namespace
}  // namespace korvella::records
