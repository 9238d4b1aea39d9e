/*
 * Checks that a Task survives being packed into a string and unpacked again. One record with
 * nearly all members set and one with few are packed against the same SharedTexts, then unpacked
 * in turn into a single Task. Each result is packed again and compared byte for byte with the
 * first packing. The last checks read the leading texts straight from the packed string.
 */
#include "records/task_packing.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvella::records {
namespace {

// Fills the few members that both records need; the rest keep the defaults of Task, so a test sets
// just what it is about.
Task task(std::string id, std::optional<std::string> due, std::string created) {
  Task t;
  t.id = std::move(id);
  t.due_at = std::move(due);
  t.created_at = std::move(created);
  t.project_id = "p1";
  t.priority = "Medium";
  t.recurrence_frequency = "None";
  return t;
}

// The caller passes the same SharedTexts here and to unpack_task, since both take part in turning
// one record into a string and back.
std::string packed(const Task& t, SharedTexts& shared) {
  std::string out;
  pack_task(t, shared, out);
  return out;
}

TEST(TaskPacking, EveryMemberSurvivesIntoAReusedRecord) {
  Task full = task("t1", "2024-05-01T10:00:00Z", "2024-01-01T00:00:00Z");
  full.encrypted_content = "AgAB/+8=";  // canonical base64: kept as its bytes
  full.content_version = -2;
  full.is_completed = true;
  full.canceled_at = "2024-02-01T00:00:00Z";
  full.duration_minutes = 90;
  full.project_encrypted_content = "project sealed";
  full.project_resource_id = "pr";
  full.project_section_id = "sec";
  full.project_section_encrypted_content = "section sealed";
  full.workflow_state_id = "w";
  full.task_key_project_id = "p1";
  full.task_key_number = -7;
  full.task_key_encrypted_prefix = "prefix";
  full.parent_task_id = "parent";
  full.resource_id = "r";
  full.resource_kind = ResourceKind::Project;
  full.org_id = "o";
  full.assignee_user_id = "u";
  full.assignee_agent_id = "ag";
  full.assignee_display_name = "Ann \u00e9";
  // Texts that only look like base64 stay as they are: unused bits set, no padding.
  full.label_details = {{.id = "l1", .encrypted_content = "Zh=="},
                        {.id = "l2", .encrypted_content = std::nullopt},
                        {.id = "l3", .encrypted_content = "Zg"}};
  // Holds the edge values of a subtask: an empty content text, a negative sort order and a
  // resource kind that differs from the one of its parent task.
  TaskSummary sub;
  sub.id = "s1";
  sub.encrypted_content = "";
  sub.due_at = "2024-05-01T00:00:00Z";
  sub.priority = "High";
  sub.task_key_number = 3;
  sub.resource_kind = ResourceKind::Task;
  sub.sort_order = -1;
  sub.created_at = "c";
  sub.series_key_epoch = 2;
  // The default TaskSummary checks that a subtask with nothing set still takes its place in the
  // list.
  full.subtasks = {sub, TaskSummary{}};
  // The size is above 4294967295, so it would be cut short if it were packed in 32 bits.
  full.attachments = {{.id = "a1", .encrypted_content = "e", .content_type = "text/plain", .local_path = "p",
                       .size_bytes = 5'000'000'000, .created_at = "c"}};
  full.subtask_count = 300;
  full.completed_subtask_count = 1;
  full.attachment_count = 1;
  full.priority = "Urgent";
  full.is_blocked = true;
  full.recurrence_series_id = "series";
  full.recurrence_frequency = "Weekly";
  full.recurrence_interval = 2;
  full.recurrence_days_mask = 0x7f;
  full.recurrence_ends_on = "2025-01-01";
  full.recurrence_count = 10;
  full.recurrence_from_completion = true;
  full.recurrence_paused = true;
  full.series_key_epoch = 4;
  full.completed_at = "2024-03-01T00:00:00Z";
  const Task bare = task("t2", std::nullopt, "2024-01-02T00:00:00Z");

  SharedTexts shared;
  const std::string packed_full = packed(full, shared);
  const std::string packed_bare = packed(bare, shared);
  Task into;
  unpack_task(packed_full, shared, into);
  // Equal bytes cover the packed members at once, but a member skipped by both packing and
  // unpacking would go unnoticed. The checks that follow read values from the record itself for
  // that reason.
  EXPECT_EQ(packed(into, shared), packed_full);
  EXPECT_EQ(into.content_version, -2);
  EXPECT_EQ(into.task_key_number, -7);
  EXPECT_EQ(into.resource_kind, ResourceKind::Project);
  EXPECT_EQ(into.assignee_display_name, "Ann \u00e9");
  ASSERT_EQ(into.subtasks.size(), 2U);
  EXPECT_EQ(into.subtasks[0].series_key_epoch, 2);
  EXPECT_EQ(into.subtasks[0].encrypted_content, "");
  EXPECT_EQ(into.subtasks[0].sort_order, -1);
  EXPECT_EQ(into.subtasks[0].resource_kind, ResourceKind::Task);
  ASSERT_EQ(into.attachments.size(), 1U);
  EXPECT_EQ(into.attachments[0].size_bytes, 5'000'000'000);
  EXPECT_EQ(into.encrypted_content, "AgAB/+8=");
  ASSERT_EQ(into.label_details.size(), 3U);
  // Kept as decoded bytes, Zh== would be written back as Zg==, and the unpadded Zg would gain its
  // padding. Both have to return letter for letter.
  EXPECT_EQ(into.label_details[0].encrypted_content, "Zh==");
  EXPECT_FALSE(into.label_details[1].encrypted_content.has_value());
  EXPECT_EQ(into.label_details[2].encrypted_content, "Zg");
  EXPECT_EQ(into.recurrence_days_mask, 0x7f);
  // The same record then takes the bare task: nothing of the full one stays.
  unpack_task(packed_bare, shared, into);
  EXPECT_EQ(packed(into, shared), packed_bare);
  // These were set by the full task, so they show that unpacking clears optional members the new
  // record lacks.
  EXPECT_FALSE(into.canceled_at || into.org_id || into.completed_at);
  EXPECT_TRUE(into.subtasks.empty());
  // The leading texts come from the packed string alone, with no SharedTexts and no full
  // unpacking.
  const PackedLeadingTexts texts = packed_leading_texts(packed_full);
  EXPECT_EQ(texts.id, "t1");
  EXPECT_EQ(texts.due_at, "2024-05-01T10:00:00Z");
  EXPECT_EQ(texts.created_at, "2024-01-01T00:00:00Z");
  EXPECT_FALSE(packed_leading_texts(packed_bare).due_at.has_value());
}

}  // namespace
}  // namespace korvella::records
