/*
 * Checks how the answer listing a task's relations is read from JSON, from the outer TaskRelations
 * through each TaskRelation down to the TaskRelationTask at either end. Small builders produce
 * valid documents, and the tests add, remove or replace one part at a time. Failures are compared
 * by exact message, with ok for a document that reads. The last checks fix the numbers that keys
 * map to, which agree with the positions used in array form.
 */
#include "records/task_relations.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/json_outcome.hpp"

namespace korvella::records {
namespace {

using testing::read_message;

// Holds just the five members an end task must have; leaving one out is a failure, as the table
// for TaskRelationTask shows for several of them.
constexpr const char* k_end_task =
    R"({"id":"t1","isCompleted":false,"priority":"Medium","recurrenceFrequency":"None","createdAt":"c"})";

// Text in extra goes right before the closing brace, so it has to begin with a comma. The source
// argument replaces the source task alone; the target stays k_end_task, which lets a test break
// one end and keep the other valid.
std::string relation(const std::string& extra = "", const std::string& source = k_end_task) {
  return R"({"id":"r","sourceTaskId":"t1","targetTaskId":"t2","kind":"Blocks","isActiveBlocker":true,)"
         R"("sourceTask":)" +
         source + R"(,"targetTask":)" + k_end_task + R"(,"createdAt":"c")" + extra + "}";
}

TEST(TaskRelations, ReadsAFullAnswer) {
  // Sets optional members to real values, with durationMinutes at the largest signed 32-bit
  // number. The projectId member is not a field of this type and is skipped.
  std::string full_task =
      R"({"id":"t2","encryptedContent":"dGl0bGU=","contentVersion":4,"isCompleted":true,)"
      R"("canceledAt":null,"dueAt":"d","durationMinutes":2147483647,"projectId":"p",)"
      R"("priority":"High","isBlocked":true,"recurrenceSeriesId":"s","recurrenceFrequency":"Weekly",)"
      R"("taskKeyProjectId":"p","taskKeyNumber":12,"taskKeyEncryptedPrefix":"cA==",)"
      R"("resourceId":"res","resourceKind":"Task","assigneeUserId":"u","assigneeAgentId":null,)"
      R"("assigneeDisplayName":"Ana","labelDetails":[],"createdAt":"c","completedAt":"e"})";
  // The one relation here with an encryptedContent and with isActiveBlocker false, so it can be
  // told apart from those built by relation().
  std::string custom = R"({"id":"r2","sourceTaskId":"t0","targetTaskId":"t2","kind":"Custom",)"
                       R"("encryptedContent":"bGFiZWw=","isActiveBlocker":false,"sourceTask":)" +
                       std::string(k_end_task) + R"(,"targetTask":)" + full_task + R"(,"createdAt":"c2"})";
  auto read = json::read_json_document<TaskRelations>(R"({"outgoing":[)" + relation() + R"(],"incoming":[)" +
                                                      custom + R"(],"activeBlockers":[)" + relation() + "]}");
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ(read->outgoing.size(), 1u);
  ASSERT_EQ(read->incoming.size(), 1u);
  ASSERT_EQ(read->active_blockers.size(), 1u);
  // The incoming list is the one to inspect, because its entry has the fully filled target task.
  const TaskRelation& r = read->incoming[0];
  EXPECT_EQ(r.kind, "Custom");
  EXPECT_EQ(r.encrypted_content, "bGFiZWw=");
  EXPECT_FALSE(r.is_active_blocker);
  EXPECT_EQ(r.source_task.id, "t1");
  const TaskRelationTask& t = r.target_task;
  EXPECT_EQ(t.encrypted_content, "dGl0bGU=");
  EXPECT_EQ(t.content_version, 4);
  EXPECT_TRUE(t.is_completed && t.is_blocked);
  EXPECT_EQ(t.duration_minutes, 2147483647);
  EXPECT_EQ(t.task_key_number, 12);
  EXPECT_EQ(t.resource_kind, ResourceKind::Task);
  EXPECT_EQ(t.assignee_display_name, "Ana");
  EXPECT_EQ(t.completed_at, "e");
  EXPECT_TRUE(read->outgoing[0].is_active_blocker);
  EXPECT_FALSE(read->outgoing[0].encrypted_content);
}

TEST(TaskRelations, EmptyForms) {
  // Lists that are absent, or that an array ends before reaching, come out empty. The key
  // activeblockers differs in case from the real one, so it is unknown and its [1] is skipped
  // without being read as a relation.
  for (const char* doc : {"{}", "[]", "[[]]", "[[],[]]", R"({"activeblockers":[1]})"}) {
    auto r = json::read_json_document<TaskRelations>(doc);
    ASSERT_TRUE(r) << doc;
    EXPECT_TRUE(r->outgoing.empty() && r->incoming.empty() && r->active_blockers.empty()) << doc;
  }
  auto blockers_only = json::read_json_document<TaskRelations>(R"({"activeBlockers":[)" + relation() + "]}");
  ASSERT_TRUE(blockers_only);
  EXPECT_EQ(blockers_only->active_blockers.size(), 1u);
  EXPECT_TRUE(blockers_only->outgoing.empty());
  // As with other lists, absent is allowed but null is not.
  EXPECT_EQ(read_message<TaskRelations>(R"({"outgoing":null})"), "invalid type: null, expected a sequence");
  EXPECT_EQ(read_message<TaskRelations>(R"({"outgoing":[],"outgoing":[]})"), "duplicate field `outgoing`");
  // There are three lists, so a fourth element is left over after the last field.
  EXPECT_EQ(read_message<TaskRelations>("[[],[],[],[]]"), "trailing characters");
  // The empty object after a valid relation fails the whole answer; the good entry before it is
  // not returned.
  EXPECT_EQ(read_message<TaskRelations>(R"({"incoming":[)" + relation() + R"(,{}]})"), "missing field `id`");
}

TEST(TaskRelation, PresenceAndFailures) {
  std::string without_blocker = relation();
  // The text removed is 23 characters long, comma included, so the document stays valid JSON. It
  // must match what relation() writes: if it were not found, replace would throw for a position
  // out of range.
  without_blocker.replace(without_blocker.find(R"("isActiveBlocker":true,)"), 23, "");
  struct Case {
    std::string document;
    std::string message;
  };
  // A relation needs both end tasks as objects or arrays, so null is refused there, while
  // encryptedContent takes null. With four array elements, position 4, encryptedContent, may be
  // left out, so the reader fails at position 5, isActiveBlocker, and reports length 5.
  const Case cases[] = {
      {relation(R"(,"encryptedContent":null)"), "ok"},
      {without_blocker, "missing field `isActiveBlocker`"},
      {relation(R"(,"kind":"x")"), "duplicate field `kind`"},
      {relation("", "null"), "invalid type: null, expected struct TaskRelationTask"},
      {R"({"id":"r","kind":"blocks"})", "missing field `sourceTaskId`"},
      {R"(["r","s","t","k",null,true,)" + std::string(k_end_task) + "," + k_end_task + R"(,"c"])", "ok"},
      {R"(["r","s","t","k"])", "invalid length 5, expected struct TaskRelation with 9 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_message<TaskRelation>(c.document), c.message) << c.document;
  // The offset is found in a plain relation() and used on a longer one. This works because extra
  // is added at the end, after kind, so Blocks is at the same place in both. The unknown member x
  // is skipped, and kind is kept as free text.
  auto odd_kind = json::read_json_document<TaskRelation>(
      relation(R"(,"x":1)").replace(relation().find("Blocks"), 6, "references"));
  ASSERT_TRUE(odd_kind);
  EXPECT_EQ(odd_kind->kind, "references");
}

// The array form of TaskRelationTask, with positions of its own.
std::string end_task_array(std::size_t count) {
  // Twenty values in field order. Position 5 is the priority, 8 the recurrence frequency, 17 the
  // content version and 18 createdAt, while the last one may be null. Callers cut the list short
  // by passing a count of at most 20.
  nlohmann::json all = nlohmann::json::parse(
      R"(["t",null,false,null,null,"Low",false,null,"None",null,null,null,null,null,null,null,null,0,"c",null])");
  nlohmann::json out = nlohmann::json::array();
  for (std::size_t i = 0; i < count; ++i) out.push_back(all[i]);
  return out.dump();
}

TEST(TaskRelationTask, PresenceAndFailures) {
  auto minimal = json::read_json_document<TaskRelationTask>(k_end_task);
  ASSERT_TRUE(minimal);
  // Absent isBlocked and contentVersion fall back to false and 0, yet the table below shows that
  // an explicit null is refused for both. For resourceKind, null and absent are both fine.
  EXPECT_FALSE(minimal->is_blocked);
  EXPECT_EQ(minimal->content_version, 0);
  EXPECT_FALSE(minimal->resource_kind);
  struct Case {
    std::string document;
    std::string message;
  };
  // When several required fields are absent, the first in field order is reported, so the document
  // lacking id and priority names id. In the array cases 19 elements are enough, since just the
  // last field is missing. With 18 the reader stops at createdAt, position 18. With 3 it passes
  // the optional positions 3 and 4 and stops at priority, position 5.
  const Case cases[] = {
      {R"({"id":"t","isCompleted":false,"recurrenceFrequency":"None","createdAt":"c"})",
       "missing field `priority`"},
      {R"({"id":"t","isCompleted":false,"priority":"Low","createdAt":"c"})",
       "missing field `recurrenceFrequency`"},
      {R"({"isCompleted":false,"recurrenceFrequency":"None","createdAt":"c"})", "missing field `id`"},
      {R"({"id":"t","isCompleted":false,"priority":"L","recurrenceFrequency":"N","createdAt":"c","isBlocked":null})",
       "invalid type: null, expected a boolean"},
      {R"({"id":"t","isCompleted":false,"priority":"L","recurrenceFrequency":"N","createdAt":"c","contentVersion":null})",
       "invalid type: null, expected i32"},
      {R"({"id":"t","isCompleted":false,"priority":"L","recurrenceFrequency":"N","createdAt":"c","durationMinutes":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":"t","isCompleted":false,"priority":"L","recurrenceFrequency":"N","createdAt":"c","resourceKind":"Org"})",
       "unknown variant `Org`, expected `Task` or `Project`"},
      {R"({"id":"t","isCompleted":false,"priority":"L","recurrenceFrequency":"N","createdAt":"c","resourceKind":null})",
       "ok"},
      {end_task_array(20), "ok"},
      {end_task_array(19), "ok"},
      {end_task_array(18), "invalid length 18, expected struct TaskRelationTask with 20 elements"},
      {end_task_array(3), "invalid length 5, expected struct TaskRelationTask with 20 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_message<TaskRelationTask>(c.document), c.message) << c.document;
  // A bad end task fails the relation and the whole answer.
  std::string bad_end =
      R"({"id":"t","isCompleted":false,"priority":"L","recurrenceFrequency":"N","createdAt":"c",)"
      R"("resourceKind":"Org"})";
  EXPECT_EQ(read_message<TaskRelations>(R"({"outgoing":[)" + relation("", bad_end) + "]}"),
            "unknown variant `Org`, expected `Task` or `Project`");
  // Key numbers are field positions, and an unknown key gets the number just past the last field:
  // 9 for the nine fields of a relation, 20 for the twenty of an end task. Matching is exact, so
  // created_at is not createdAt.
  EXPECT_EQ(task_relation_field_from_key("createdAt"), 8u);
  EXPECT_EQ(task_relation_field_from_key("created_at"), 9u);
  EXPECT_EQ(task_relation_task_field_from_key("contentVersion"), 17u);
  EXPECT_EQ(task_relation_task_field_from_key("projectId"), 20u);
}

}  // namespace
}  // namespace korvella::records
