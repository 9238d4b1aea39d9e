/*
 * Pins the exact JSON text that the body writers produce for tasks, projects, habits, calendars,
 * agents, organizations and sharing. Each case pairs a function that fills a request and calls its
 * writer with the expected text, and one helper runs the pairs. Because whole strings are
 * compared, key order, number format and the treatment of unset values are all fixed. That last
 * point differs from key to key: an unset value may be left out, written as null, or written with
 * a default, so a change to one writer cannot be guessed from another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "endpoints/agent_bodies.hpp"
#include "endpoints/calendar_bodies.hpp"
#include "endpoints/habit_bodies.hpp"
#include "endpoints/organization_bodies.hpp"
#include "endpoints/project_bodies.hpp"
#include "endpoints/sharing_bodies.hpp"
#include "endpoints/task_bodies.hpp"

namespace korvella::endpoints {
namespace {

// The body is held as a function and not as finished text, so it is written inside the helper,
// where a failure is reported with the name of its case.
struct BodyCase {
  std::string name;
  std::function<std::string()> write;
  std::string expected;
};

// Uses a non-fatal check, so one wrong body does not hide the results of the cases after it. The
// trace adds the name, as the failing line is the same for each case.
void expect_bodies(const std::vector<BodyCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.write(), c.expected);
  }
}

// Covers the task writers along with relations, comments, attachments and labels. Most pairs of
// cases differ in one optional value, to show what its absence does to the text.
TEST(TaskBodies, KeysInOrderWithTheirAbsenceRules) {
  expect_bodies({
      {"create: a private top-level task without priority or recurrence",
       [] {
         // Sets only id, content and project. The priority "Medium" is the request's default and
         // is still sent, while blocked state, labels, recurrence and shared creation leave no key
         // behind.
         CreateTaskRequest r;
         r.id = "t1";
         r.encrypted_content = "c1";
         r.placement.project_id = "p1";
         return json_body_create_task_request(r);
       },
       R"({"id":"t1","encryptedContent":"c1","projectId":"p1","priority":"Medium"})"},
      {"create: every key, a weekly series under a shared parent",
       [] {
         // The placement and recurrence groups are separate structs here but are flattened into
         // the outer object, while sharedCreation stays an object of its own. Both assignee keys
         // appear together, so the writer itself does not enforce a choice between user and agent.
         CreateTaskRequest r{"t1",
                             "c1",
                             {"parent", "2026-06-05T14:00:00Z", 30, "p1", "s1", "w1", "u1", "a1",
                              std::vector<std::string>{"l1", "l2"}},
                             std::vector<LabelIntroduction>{{"l2", 255, "proj", "canon"}},
                             "High",
                             false,
                             {"Weekly", 2, 42, "2026-12-31", 10},
                             "series1",
                             SharedTaskCreation{"t1", 3, "own", "parentres", "wrapped"}};
         return json_body_create_task_request(r);
       },
       R"({"id":"t1","encryptedContent":"c1","parentTaskId":"parent","dueAt":"2026-06-05T14:00:00Z",)"
       R"("durationMinutes":30,"projectId":"p1","projectSectionId":"s1","workflowStateId":"w1",)"
       R"("assigneeUserId":"u1","assigneeAgentId":"a1","labelIds":["l1","l2"],)"
       R"("labelIntroductions":[{"labelId":"l2","keyEpoch":255,"encryptedContent":"proj",)"
       R"("expectedCanonicalEncryptedContent":"canon"}],"priority":"High","isBlocked":false,)"
       R"("recurrenceFrequency":"Weekly","recurrenceInterval":2,"recurrenceDaysMask":42,)"
       R"("recurrenceEndsOn":"2026-12-31","recurrenceCount":10,"recurrenceSeriesId":"series1",)"
       R"("sharedCreation":{"resourceId":"t1","keyEpoch":3,"ownerWrappedRkDek":"own",)"
       R"("parentResourceId":"parentres","wrappedChildKey":"wrapped"}})"},
      {"update: unassigned, no parent, default scope",
       [] {
         // The scope of a recurring change is not set, yet it is sent as "ThisOccurrence", because
         // the request starts with that value.
         UpdateTaskRequest r;
         r.encrypted_content = "c";
         r.priority = "Low";
         return json_body_update_task_request(r);
       },
       R"({"encryptedContent":"c","priority":"Low","recurrenceScope":"ThisOccurrence"})"},
      {"metadata: cleared assignee sends neither assignee key",
       [] {
         // There is no null for the assignee: leaving both keys out is how the cleared state is
         // expressed. The duration of -5 passes through, so the writer does not check ranges.
         UpdateTaskMetadataRequest r;
         r.due_at = "2026-01-01T00:00:00Z";
         r.duration_minutes = -5;
         r.priority = "Critical";
         r.is_blocked = true;
         r.workflow_state_id = "w";
         return json_body_update_task_metadata_request(r);
       },
       R"({"dueAt":"2026-01-01T00:00:00Z","durationMinutes":-5,"priority":"Critical","isBlocked":true,)"
       R"("workflowStateId":"w"})"},
      {"move",
       [] {
         // The middle value, the section, is unset and leaves no key, so the workflow state
         // follows the project directly.
         return json_body_move_task_request({"p2", std::nullopt, "w2"});
       },
       R"({"projectId":"p2","workflowStateId":"w2"})"},
      {"rekey of a private task writes a null resource id",
       [] {
         // Here the unset resource id is written as null, unlike the section of a move, which
         // vanishes. The key epoch of 0 is a real value and is sent too.
         return json_body_rekey_task_request({"c", std::nullopt, 4, 0});
       },
       R"({"encryptedContent":"c","resourceId":null,"expectedContentVersion":4,"expectedKeyEpoch":0})"},
      {"rekey of a shared task",
       [] {
         return json_body_rekey_task_request({"c", "r1", 4, 255});
       },
       R"({"encryptedContent":"c","resourceId":"r1","expectedContentVersion":4,"expectedKeyEpoch":255})"},
      {"move with crypto and nothing else to carry",
       [] {
         // The five lists left empty are still sent as [], whereas the unset section and workflow
         // state are dropped.
         MoveTaskWithCryptoRequest r;
         r.project_id = "p";
         r.operation_id = "op";
         r.resource_keys = {{"r1", "w", 1}};
         r.task_rows = {{"t1", "c", "r1", 2}};
         return json_body_move_task_with_crypto_request(r);
       },
       R"({"projectId":"p","operationId":"op","resourceKeys":[{"resourceId":"r1","wrappedRkDek":"w","keyEpoch":1}],)"
       R"("taskRows":[{"id":"t1","encryptedContent":"c","resourceId":"r1","expectedContentVersion":2}],)"
       R"("directMemberKeys":[],"upsertWraps":[],"deleteWraps":[],"comments":[],"attachments":[]})"},
      {"move with crypto, every item kind",
       [] {
         // The seven empty braces stand for the lists, in the order of their JSON keys; five of
         // them are filled below, and the first two stay empty.
         MoveTaskWithCryptoRequest r{"p", "s", "w", "op", {}, {}, {}, {}, {}, {}, {}};
         r.direct_member_keys = {{"r", "m", "agent", std::nullopt, "rk", "role", "signer", 7}};
         r.upsert_wraps = {{"pr", "cr", "wk", 1, 2}};
         r.delete_wraps = {{"pr", "old"}};
         r.comments = {{"c1", "new", "old"}};
         // 5,000,000,000 is above 4,294,967,295, the most an unsigned 32-bit number can hold, so
         // the size has to stay 64 bits wide all the way to the text.
         r.attachments = {{"a1", "meta", "bytes", "image/png", 5'000'000'000},
                          {"a2", "m", "b", std::nullopt, std::nullopt}};
         return json_body_move_task_with_crypto_request(r);
       },
       R"({"projectId":"p","projectSectionId":"s","workflowStateId":"w","operationId":"op","resourceKeys":[],)"
       R"("taskRows":[],"directMemberKeys":[{"resourceId":"r","memberUserId":"m","memberType":"agent",)"
       R"("sealedRk":"rk","sealedRole":"role","roleSignerPublicKeyId":"signer","expectedStatusVersion":7}],)"
       R"("upsertWraps":[{"parentResourceId":"pr","childResourceId":"cr","wrappedChildKey":"wk",)"
       R"("parentKeyEpoch":1,"childKeyEpoch":2}],"deleteWraps":[{"parentResourceId":"pr","childResourceId":"old"}],)"
       R"("comments":[{"id":"c1","encryptedContent":"new","expectedEncryptedContent":"old"}],)"
       R"("attachments":[{"id":"a1","encryptedContent":"meta","encryptedBytes":"bytes","contentType":"image/png",)"
       R"("sizeBytes":5000000000},{"id":"a2","encryptedContent":"m","encryptedBytes":"b"}]})"},
      {"rekey batch",
       [] {
         // The outer braces make the request, the next ones its two lists, the inner ones an
         // entry. A batch item has keyEpoch before expectedContentVersion, while the single rekey
         // writes the version first and names the other key expectedKeyEpoch, so the two shapes
         // cannot share a writer as they are.
         return json_body_rekey_batch_request({{{"t", "c", "r", 1, 2}}, {{"child", "parent", "wk", 3}}});
       },
       R"({"items":[{"id":"t","encryptedContent":"c","resourceId":"r","keyEpoch":1,"expectedContentVersion":2}],)"
       R"("wraps":[{"childResourceId":"child","parentResourceId":"parent","wrappedChildKey":"wk","keyEpoch":3}]})"},
      {"reorder subtasks",
       [] {
         // "b" comes before "a" on purpose: the order of the list is the message, and sorting it
         // would lose the user's arrangement.
         return json_body_reorder_subtasks_request({{"b", "a"}});
       },
       R"({"orderedSubtaskIds":["b","a"]})"},
      {"relation of kind Related has no content",
       [] {
         // The content is optional and unset, so the body ends after the kind. The writer goes by
         // whether content is present; the next case sets it and gets the key.
         return json_body_create_task_relation_request({"r", "t2", "Related", std::nullopt});
       },
       R"({"id":"r","targetTaskId":"t2","kind":"Related"})"},
      {"relation of kind Custom",
       [] {
         return json_body_create_task_relation_request({"r", "t2", "Custom", "lab"});
       },
       R"({"id":"r","targetTaskId":"t2","kind":"Custom","encryptedContent":"lab"})"},
      {"comment without mentions",
       [] {
         // An empty mention list drops its key, unlike the lists of a task move, which are sent as
         // [].
         return json_body_create_comment_request({"c", "b", "t", {}});
       },
       R"({"id":"c","encryptedContent":"b","resourceId":"t"})"},
      {"comment with mentions",
       [] {
         // Mentions keep the order given, "u2" before "u1".
         return json_body_create_comment_request({"c", "b", "t", {"u2", "u1"}});
       },
       R"({"id":"c","encryptedContent":"b","resourceId":"t","mentionedMemberIds":["u2","u1"]})"},
      {"comment update",
       [] {
         return json_body_update_comment_request({"b", "r"});
       },
       R"({"encryptedContent":"b","resourceId":"r"})"},
      {"attachment record with nothing", [] { return json_body_create_attachment_request({}); }, "{}"},
      {"attachment record with a 64-bit size",
       [] {
         // 4,294,967,296 is 2 to the power of 32, one more than an unsigned 32-bit number holds;
         // cut to that width it would be sent as 0.
         return json_body_create_attachment_request({"text/plain", "/tmp/a b", 4'294'967'296});
       },
       R"({"contentType":"text/plain","localPath":"/tmp/a b","sizeBytes":4294967296})"},
      {"task labels outside an organization project", [] { return json_body_set_task_labels_request({}); },
       R"({"labelIds":[],"introductions":[]})"},
  });
}

TEST(TaskBodies, TextIsEscapedAsJsonAndNonAsciiKeptAsItIs) {
  CreateCommentRequest r{"c", "quote\" back\\ nl\n tab\t ctl\x01 é ✓", "t", {}};
  // The expected text is an ordinary literal and not a raw one, so it is escaped twice: a
  // backslash and quote in the JSON appear here as three backslashes and a quote.
  EXPECT_EQ(json_body_create_comment_request(r),
            "{\"id\":\"c\",\"encryptedContent\":\"quote\\\" back\\\\ nl\\n tab\\t ctl\\u0001 é "
            "✓\",\"resourceId\":\"t\"}");
}

// Covers projects with their sections and workflow states, and labels. Compare the create, update
// and rekey cases before changing one of them, since they treat the same unset fields differently.
TEST(ProjectBodies, KeysInOrderWithTheirAbsenceRules) {
  expect_bodies({
      {"create without sections or prefix",
       [] {
         // The switch for task keys is a plain flag and is sent even when false; the unset
         // sections and prefix leave no keys.
         return json_body_create_project_request({"p", "c", std::nullopt, false, std::nullopt});
       },
       R"({"id":"p","encryptedContent":"c","taskKeysEnabled":false})"},
      {"create with two sections and a prefix",
       [] {
         // The vector type is spelled out because the sections are optional: a list that is
         // present is sent, one that is not set is dropped, as in the case above.
         return json_body_create_project_request(
             {"p", "c", std::vector<SealedEntry>{{"s1", "n1"}, {"s2", "n2"}}, true, "pre"});
       },
       R"({"id":"p","encryptedContent":"c","encryptedSections":[{"id":"s1","encryptedContent":"n1"},)"
       R"({"id":"s2","encryptedContent":"n2"}],"taskKeysEnabled":true,"encryptedTaskKeyPrefix":"pre"})"},
      {"update of the name alone",
       [] {
         // In an update an absent key is the way to say nothing about a field, so a rename must
         // not mention task keys at all.
         return json_body_update_project_request({"c", std::nullopt, std::nullopt});
       },
       R"({"encryptedContent":"c"})"},
      {"update switching task keys off",
       [] {
         // False and unset are two different things here. A writer that tested the value instead
         // of its presence would drop the key, and the request to switch off would be lost.
         return json_body_update_project_request({"c", false, std::nullopt});
       },
       R"({"encryptedContent":"c","taskKeysEnabled":false})"},
      {"rekey without prefix or sections",
       [] {
         // A rekey spells out what a create leaves out: no sections becomes [] and no prefix
         // becomes null.
         return json_body_rekey_project_request({"c", {}, std::nullopt});
       },
       R"({"encryptedContent":"c","encryptedSections":[],"encryptedTaskKeyPrefix":null})"},
      {"section write of a private project removing a section to General",
       [] {
         // Both unset values are written as null: the key epoch, because the project is private,
         // and the target of the removed section, which stands for General.
         return json_body_replace_project_sections_request(
             {"op", "hash", std::nullopt, {{"s1", "n"}}, {{"s2", std::nullopt}}});
       },
       R"({"operationId":"op","expectedCatalogHash":"hash","expectedKeyEpoch":null,)"
       R"("sections":[{"id":"s1","encryptedContent":"n"}],"removedSections":[{"sectionId":"s2","moveToSectionId":null}]})"},
      {"section write of a shared project",
       [] {
         // With an epoch the same key carries a number, and both lists stay in the body though
         // they are empty.
         return json_body_replace_project_sections_request({"op", "h", 255, {}, {}});
       },
       R"({"operationId":"op","expectedCatalogHash":"h","expectedKeyEpoch":255,"sections":[],"removedSections":[]})"},
      {"workflow without states",
       [] {
         // An enabled workflow may be sent without states; the writer does not object and keeps
         // the empty list.
         return json_body_replace_workflow_states_request({true, {}});
       },
       R"({"enabled":true,"states":[]})"},
      {"workflow state with and without colour",
       [] {
         // Absence is decided for each state on its own: the first keeps its colour, the second
         // has no color key. The isDefault flag is written for both, true or false.
         return json_body_replace_workflow_states_request(
             {false, {{"w1", "c1", "Ready", true, "blue"}, {"w2", "c2", "Active", false, std::nullopt}}});
       },
       R"({"enabled":false,"states":[{"id":"w1","encryptedContent":"c1","behavior":"Ready","isDefault":true,)"
       R"("color":"blue"},{"id":"w2","encryptedContent":"c2","behavior":"Active","isDefault":false}]})"},
      {"reorder projects",
       [] {
         return json_body_reorder_projects_request({{"p2", "p1"}});
       },
       R"({"orderedProjectIds":["p2","p1"]})"},
      {"label create",
       [] {
         // For labels the id follows the content, while a project's create body starts with the
         // id.
         return json_body_write_label_request({"c", "l"});
       },
       R"({"encryptedContent":"c","id":"l"})"},
      {"label rename",
       [] {
         // The same writer serves a rename, where the id is unset and its key disappears.
         return json_body_write_label_request({"c", std::nullopt});
       },
       R"({"encryptedContent":"c"})"},
      {"label merge", [] { return json_body_merge_label_request({"l2"}); }, R"({"targetLabelId":"l2"})"},
  });
}

// Covers habits, check-ins, calendars, calendar blocks and agents, with attention to numbers and
// to the difference between an empty list and none.
TEST(HabitCalendarAgentBodies, KeysInOrderWithTheirAbsenceRules) {
  expect_bodies({
      {"habit create with defaults and no checklist",
       [] {
         // Only id and content are set. The cadence, the 7 completions per week, the goal type and
         // the comparison are defaults of the request and are sent like chosen values.
         CreateHabitRequest r;
         r.id = "h";
         r.habit.encrypted_content = "c";
         return json_body_create_habit_request(r);
       },
       R"({"id":"h","encryptedContent":"c","cadence":"Daily","targetCompletionsPerWeek":7,)"
       R"("goalType":"Completion","goalComparison":"AtLeast"})"},
      {"habit create with a whole target and zero masks",
       [] {
         // A whole target must keep its decimal part, 5.0 and not 5. The two zeros after the
         // schedule type are set values, so they are sent; a writer that treats 0 as unset would
         // drop them.
         return json_body_create_habit_request(
             {"h",
              {"c", "cat", "WeeklyTarget", 3, "Quantity", "AtMost", 5.0, "SpecificDays", 0, 0,
               std::vector<SealedEntry>{{"i1", "x"}}}});
       },
       R"({"id":"h","encryptedContent":"c","habitCategoryId":"cat","cadence":"WeeklyTarget",)"
       R"("targetCompletionsPerWeek":3,"goalType":"Quantity","goalComparison":"AtMost","targetValue":5.0,)"
       R"("scheduleType":"SpecificDays","scheduledDaysMask":0,"intervalDays":0,)"
       R"("encryptedChecklistItems":[{"id":"i1","encryptedContent":"x"}]})"},
      {"habit update with a fractional target",
       [] {
         // The fields are given by position. The two unset values after 2.5 are the schedule type
         // and the days mask; the -1 after them is the interval, sent as it stands.
         UpdateHabitRequest r{{"c", std::nullopt, "Daily", 7, "Duration", "Exactly", 2.5, std::nullopt,
                               std::nullopt, -1, std::nullopt}};
         return json_body_update_habit_request(r);
       },
       R"({"encryptedContent":"c","cadence":"Daily","targetCompletionsPerWeek":7,"goalType":"Duration",)"
       R"("goalComparison":"Exactly","targetValue":2.5,"intervalDays":-1})"},
      {"habit update with a target that is not a number",
       [] {
         UpdateHabitRequest r;
         r.habit.encrypted_content = "c";
         r.habit.goal_type = "Limit";
         r.habit.goal_comparison = "AtMost";
         // JSON has no way to write NaN, so the writer puts null. That is not the same as a target
         // never set, which leaves no key, as in the first habit case.
         r.habit.target_value = std::numeric_limits<double>::quiet_NaN();
         return json_body_update_habit_request(r);
       },
       R"({"encryptedContent":"c","cadence":"Daily","targetCompletionsPerWeek":7,"goalType":"Limit",)"
       R"("goalComparison":"AtMost","targetValue":null})"},
      {"category update has no id",
       [] {
         // Shared by create and update: colour and sort order come first, and the id, if set,
         // comes last.
         return json_body_write_habit_category_request({"red", 2, "c", std::nullopt});
       },
       R"({"colorToken":"red","sortOrder":2,"encryptedContent":"c"})"},
      {"category create",
       [] {
         // The reverse of the case above: the unset colour and order vanish, and the id closes the
         // body.
         return json_body_write_habit_category_request({std::nullopt, std::nullopt, "c", "k"});
       },
       R"({"encryptedContent":"c","id":"k"})"},
      {"check-in",
       [] {
         // The checklist is present but empty and is therefore sent as []. Leaving it unset would
         // be a different message.
         return json_body_write_check_in_request(
             {"Partial", 1.25, 15, std::vector<std::string>{}, "note", "ci"});
       },
       R"({"status":"Partial","value":1.25,"durationMinutes":15,"checklistItemIds":[],"encryptedContent":"note",)"
       R"("id":"ci"})"},
      {"calendar create",
       [] {
         return json_body_create_calendar_request({"k", "c", "teal", true, 1, "Planning"});
       },
       R"({"id":"k","encryptedContent":"c","colorToken":"teal","isVisible":true,"sortOrder":1,"kind":"Planning"})"},
      {"calendar update with nothing", [] { return json_body_update_calendar_request({}); }, "{}"},
      {"calendar update making a default",
       [] {
         // Just the set values are sent, and isVisible is sent even though it is false. With
         // nothing set, as in the case before, the body is an empty object.
         return json_body_update_calendar_request({std::nullopt, false, std::nullopt, std::nullopt, true});
       },
       R"({"isVisible":false,"isDefault":true})"},
      {"block create without recurrence or reminders",
       [] {
         // The conflict flag is not set here but is sent as false, while the missing reminders and
         // recurrence leave no keys.
         CreateCalendarBlockRequest r;
         r.id = "b";
         r.encrypted_content = "c";
         r.starts_at = "2026-01-01T09:00:00Z";
         r.ends_at = "2026-01-01T10:00:00Z";
         return json_body_create_calendar_block_request(r);
       },
       R"({"id":"b","encryptedContent":"c","startsAt":"2026-01-01T09:00:00Z","endsAt":"2026-01-01T10:00:00Z",)"
       R"("allowSoftConflict":false})"},
      {"block create, recurring with an empty reminder list",
       [] {
         // The empty reminder list is sent as [], so "no reminders" can be told apart from the
         // case above, which does not mention them. The recurrence group is again flattened into
         // the block, followed by the series id.
         return json_body_create_calendar_block_request({"b",
                                                         "c",
                                                         "s",
                                                         "e",
                                                         "t",
                                                         true,
                                                         {"Daily", 1, 127, "2026-02-01", 5},
                                                         "ser",
                                                         std::vector<std::int32_t>{},
                                                         "cal"});
       },
       R"({"id":"b","encryptedContent":"c","startsAt":"s","endsAt":"e","taskId":"t","allowSoftConflict":true,)"
       R"("recurrenceFrequency":"Daily","recurrenceInterval":1,"recurrenceDaysMask":127,)"
       R"("recurrenceEndsOn":"2026-02-01","recurrenceCount":5,"recurrenceSeriesId":"ser",)"
       R"("reminderMinutesBefore":[],"korvellaCalendarId":"cal"})"},
      {"block update of a block that does not recur",
       [] {
         // Like a task update, this sends the default scope although the block does not recur. The
         // reminder of -5 minutes goes through unchecked and the list keeps its order.
         UpdateCalendarBlockRequest r;
         r.encrypted_content = "c";
         r.starts_at = "s";
         r.ends_at = "e";
         r.reminder_minutes_before = std::vector<std::int32_t>{10, -5};
         return json_body_update_calendar_block_request(r);
       },
       R"({"encryptedContent":"c","startsAt":"s","endsAt":"e","allowSoftConflict":false,)"
       R"("recurrenceScope":"ThisOccurrence","reminderMinutesBefore":[10,-5]})"},
      {"reseal", [] { return json_body_reseal_request({"c"}); }, R"({"encryptedContent":"c"})"},
      {"agent create without an Ed25519 key",
       [] {
         // The agent cases here repeat those in agent_bodies_test.cpp, so a change to these keys
         // has to be made in both places.
         return json_body_create_agent_request({"a", "c", "xpk", std::nullopt});
       },
       R"({"id":"a","encryptedContent":"c","x25519PublicKey":"xpk"})"},
      {"agent create",
       [] {
         return json_body_create_agent_request({"a", "c", "xpk", "epk"});
       },
       R"({"id":"a","encryptedContent":"c","x25519PublicKey":"xpk","ed25519PublicKey":"epk"})"},
      {"seal agent key", [] { return json_body_seal_agent_dek_request({"sealed"}); },
       R"({"sealedDek":"sealed"})"},
  });
}

// Covers organizations, their members, invites, labels, resource keys and billing.
TEST(OrganizationBodies, KeysInOrderWithTheirAbsenceRules) {
  // The two kinds of grant differ in what they leave unset: this one names a grantee and that
  // member's key, the recovery wrap has neither. The cases capture them by reference, which holds
  // because the helper calls each writer before this test returns.
  const OrgKeyGrantItem admin{"AdminSeal", "u1", "box", 255, "pk1"};
  const OrgKeyGrantItem recovery{"RecoveryWrap", std::nullopt, "blob", 0, std::nullopt};
  expect_bodies({
      {"create with an admin seal and a recovery wrap",
       [&] {
         // Both grants go through one list, so the text shows the optional keys present in the
         // first entry and absent in the second, while the epoch 0 of the second is kept.
         return json_body_create_organization_request({"o", "name", std::vector{admin, recovery}});
       },
       R"({"id":"o","encryptedName":"name","orgKeyGrants":[{"kind":"AdminSeal","granteeUserId":"u1",)"
       R"("sealedBlob":"box","keyEpoch":255,"memberPublicKeyId":"pk1"},)"
       R"({"kind":"RecoveryWrap","sealedBlob":"blob","keyEpoch":0}]})"},
      {"rename", [] { return json_body_rename_organization_request({"n"}); }, R"({"encryptedName":"n"})"},
      {"avatar cleared", [] { return json_body_set_organization_avatar_request({}); },
       R"({"color":null,"glyph":null})"},
      {"avatar with a colour only",
       [] {
         // Unset avatar parts are written as null, one by one, so a colour without a glyph sends
         // both keys, and clearing the avatar sends two nulls instead of an empty body.
         return json_body_set_organization_avatar_request({"red", std::nullopt});
       },
       R"({"color":"red","glyph":null})"},
      {"member add as Member",
       [] {
         // No grants are given for a plain member, and their key is dropped rather than sent as an
         // empty list.
         return json_body_add_org_member_request({"a@b.c", "Member", std::nullopt});
       },
       R"({"memberEmail":"a@b.c","role":"Member"})"},
      {"member add as Admin",
       [&] {
         // Adding an admin carries the seal along in the same request, written just as in the
         // create body.
         return json_body_add_org_member_request({"a@b.c", "Admin", std::vector{admin}});
       },
       R"({"memberEmail":"a@b.c","role":"Admin","orgKeyGrants":[{"kind":"AdminSeal","granteeUserId":"u1",)"
       R"("sealedBlob":"box","keyEpoch":255,"memberPublicKeyId":"pk1"}]})"},
      {"role change to Member",
       [] {
         return json_body_change_org_member_role_request({"Member", std::nullopt});
       },
       R"({"role":"Member"})"},
      {"key rotation without a name",
       [&] {
         // The unset value between the grants and the labels is the name, which leaves no key. The
         // epoch of the recovery grant stays 0 next to a new epoch of 2: the writer copies both
         // and does not compare them.
         return json_body_rotate_organization_key_request(
             {2, {recovery}, std::nullopt, std::vector<ResealedLabel>{{"l", "c"}}});
       },
       R"({"newKeyEpoch":2,"newGrants":[{"kind":"RecoveryWrap","sealedBlob":"blob","keyEpoch":0}],)"
       R"("reSealedLabels":[{"id":"l","encryptedContent":"c"}]})"},
      {"invite without expiry",
       [] {
         // Without an expiry the key is missing; the writer supplies no date of its own.
         return json_body_create_org_invite_request({"x@y.z", "Admin", std::nullopt});
       },
       R"({"memberEmail":"x@y.z","role":"Admin"})"},
      {"invite seal for a member", [] { return json_body_seal_org_invite_request({}); }, R"({"keyEpoch":0})"},
      {"invite seal for an admin",
       [] {
         // Compare the case above: a default request sends the epoch 0 alone, without the sealed
         // key or the key id.
         return json_body_seal_org_invite_request({"ok", 4, "pk"});
       },
       R"({"sealedOk":"ok","keyEpoch":4,"memberPublicKeyId":"pk"})"},
      {"label update in no project",
       [] {
         // A label used in no project still sends its projections, as an empty list, while the
         // unset id is dropped.
         return json_body_write_org_label_request({"c", 1, {}, std::nullopt});
       },
       R"({"encryptedContent":"c","orgKeyEpoch":1,"projections":[]})"},
      {"label create",
       [] {
         // With an id the same writer serves a create, and the id comes after the projections.
         return json_body_write_org_label_request({"c", 1, {{"p", 2, "pc"}}, "l"});
       },
       R"({"encryptedContent":"c","orgKeyEpoch":1,"projections":[{"projectId":"p","keyEpoch":2,)"
       R"("encryptedContent":"pc"}],"id":"l"})"},
      {"resource keys",
       [] {
         // The three levels of braces are the request, its list and one entry; with fewer, the
         // values would no longer line up with the entry's fields.
         return json_body_put_org_resource_keys_request({{{3, "rk"}}});
       },
       R"({"items":[{"keyEpoch":3,"sealedRk":"rk"}]})"},
      {"seats", [] { return json_body_change_seats_request({12}); }, R"({"seats":12})"},
      {"resume without seats", [] { return json_body_resume_billing_request({}); }, "{}"},
      {"resume with seats", [] { return json_body_resume_billing_request({5}); }, R"({"seats":5})"},
      {"portal session", [] { return json_body_billing_session_request({}); }, "{}"},
      {"checkout with seats",
       [] {
         // The first value is unset and vanishes, so seats stand alone in the body.
         return json_body_billing_session_request({std::nullopt, 3});
       },
       R"({"seats":3})"},
  });
}

// Covers grants, invitations, links, epoch advances, leaf rotations, published keys and key
// material.
TEST(SharingBodies, KeysInOrderWithTheirAbsenceRules) {
  expect_bodies({
      {"a grant to an own agent has no email; epoch keys in order",
       [] {
         // An agent is named by memberAgentId, after the two flags, and memberEmail is missing; a
         // person's email, as in the next case, comes first instead.
         CreateGrantRequest r;
         r.sealed_rk = "rk";
         r.sealed_role = "role";
         r.role_signer_public_key_id = "signer";
         r.key_epoch = 255;
         r.member_agent_id = "agent";
         // The entries stay in the order given, epoch 0 before 255. Zero is a valid epoch and is
         // sent, and the unset key id of the second entry is dropped.
         r.epoch_keys = std::vector<GrantEpochKey>{{0, "rk0", "mpk"}, {255, "rk255", std::nullopt}};
         return json_body_create_grant_request(r);
       },
       R"({"sealedRk":"rk","sealedRole":"role","roleSignerPublicKeyId":"signer","keyEpoch":255,"canWrite":false,)"
       R"("canComment":false,"memberAgentId":"agent","epochKeys":[{"keyEpoch":0,"sealedRk":"rk0",)"
       R"("memberPublicKeyId":"mpk"},{"keyEpoch":255,"sealedRk":"rk255"}]})"},
      {"a grant to a person whose label does not open",
       [] {
         // The epoch is not set and goes out as 0. The list of epoch keys is set but empty, so it
         // appears as []; it is an optional list, and leaving it unset is a separate state.
         CreateGrantRequest r;
         r.member_email = "ann@example.com";
         r.sealed_rk = "rk";
         r.sealed_role = "role";
         r.role_signer_public_key_id = "signer";
         r.can_comment = true;
         r.epoch_keys = std::vector<GrantEpochKey>{};
         return json_body_create_grant_request(r);
       },
       R"({"memberEmail":"ann@example.com","sealedRk":"rk","sealedRole":"role","roleSignerPublicKeyId":"signer",)"
       R"("keyEpoch":0,"canWrite":false,"canComment":true,"epochKeys":[]})"},
      {"an invitation without expiry",
       [] {
         return json_body_create_share_invite_request({"i@x", true, true, std::nullopt});
       },
       R"({"inviteeEmail":"i@x","canWrite":true,"canComment":true})"},
      {"an invitation with expiry",
       [] {
         return json_body_create_share_invite_request({"i@x", false, false, "2026-02-01T00:00:00Z"});
       },
       R"({"inviteeEmail":"i@x","canWrite":false,"canComment":false,"expiresAt":"2026-02-01T00:00:00Z"})"},
      {"a link without expiry or view limit",
       [] {
         // Neither limit is set, so neither key is sent. The next case sets a view limit of 0,
         // which must survive, because dropping it would turn "no views" into "no limit given".
         return json_body_create_share_link_request({"frag", 3, std::nullopt, std::nullopt});
       },
       R"({"wrappedRkFragment":"frag","keyEpoch":3})"},
      {"a link with both, a view limit of 0 kept",
       [] {
         return json_body_create_share_link_request({"frag", 3, "2026-02-01T00:00:00Z", 0});
       },
       R"({"wrappedRkFragment":"frag","keyEpoch":3,"expiresAt":"2026-02-01T00:00:00Z","maxViews":0})"},
      {"an epoch advance with nothing remaining",
       [] {
         // The three lists are sent even when empty, but the unset key for the organization is
         // left out.
         return json_body_advance_epoch_request({"project", "owner", 1, {}, {}, {}, std::nullopt});
       },
       R"({"resourceKind":"project","ownerWrappedRkDek":"owner","keyEpoch":1,"remainingMembers":[],)"
       R"("seriesBlobs":[],"labelProjections":[]})"},
      {"an epoch advance of an organization project",
       [] {
         // One member is known by email and key id, the other by agent id alone; each entry leaves
         // out what it lacks. The closing "org" is the value that the case above left unset.
         return json_body_advance_epoch_request(
             {"project",
              "owner",
              2,
              {{"m@x", "rk", std::nullopt, "mpk"}, {std::nullopt, "rk2", "ag", std::nullopt}},
              {{"series", "res", 2, "blob"}},
              {{"label", 2, "proj"}},
              "org"});
       },
       R"({"resourceKind":"project","ownerWrappedRkDek":"owner","keyEpoch":2,"remainingMembers":[)"
       R"({"memberEmail":"m@x","sealedRk":"rk","memberPublicKeyId":"mpk"},{"sealedRk":"rk2","memberAgentId":"ag"}],)"
       R"("seriesBlobs":[{"recurrenceSeriesId":"series","resourceId":"res","keyEpoch":2,"encryptedContent":"blob"}],)"
       R"("labelProjections":[{"labelId":"label","keyEpoch":2,"encryptedContent":"proj"}],"orgSealedRk":"org"})"},
      {"a leaf rotation of a top-level task this account does not own",
       [] {
         // The owner's wrapped key is not set, so its key is missing from the body; the case below
         // sets it.
         RotateProjectLeafRequest r;
         r.project_id = "p";
         r.wrapped_child_key = "child";
         r.parent_key_epoch = 4;
         r.child_key_epoch = 255;
         // The fields are filled by position: the unset one in the first entry is the member's key
         // id. The status version and the X25519 key expected for each member are sent for both.
         r.direct_member_keys = {{"u1", "agent", "rk", std::nullopt, 7, "xpk"},
                                 {"u2", "user", "rk2", "mpk", 1, "xpk2"}};
         r.operation_id = "op";
         // The snapshot holds a version, a parent task and a resource. The parent is unset for a
         // top-level task, and its key is dropped.
         r.snapshot = {9, std::nullopt, "res"};
         return json_body_rotate_project_leaf_request(r);
       },
       R"({"projectId":"p","wrappedChildKey":"child","parentKeyEpoch":4,"childKeyEpoch":255,"directMemberKeys":[)"
       R"({"memberUserId":"u1","memberType":"agent","sealedRk":"rk","expectedStatusVersion":7,)"
       R"("expectedX25519PublicKey":"xpk"},{"memberUserId":"u2","memberType":"user","sealedRk":"rk2",)"
       R"("memberPublicKeyId":"mpk","expectedStatusVersion":1,"expectedX25519PublicKey":"xpk2"}],"seriesBlobs":[],)"
       R"("operationId":"op","snapshot":{"contentVersion":9,"resourceId":"res"}})"},
      {"a leaf rotation by the owner of a subtask",
       [] {
         // Here both epochs keep their initial 0 and are sent, and the member and series lists go
         // out empty.
         RotateProjectLeafRequest r;
         r.project_id = "p";
         r.owner_wrapped_rk_dek = "own";
         r.wrapped_child_key = "child";
         r.operation_id = "op";
         // The mirror image of the snapshot above: the parent is set and the resource is not.
         r.snapshot = {1, "parent", std::nullopt};
         return json_body_rotate_project_leaf_request(r);
       },
       R"({"projectId":"p","ownerWrappedRkDek":"own","wrappedChildKey":"child","parentKeyEpoch":0,)"
       R"("childKeyEpoch":0,"directMemberKeys":[],"seriesBlobs":[],"operationId":"op",)"
       R"("snapshot":{"contentVersion":1,"parentTaskId":"parent"}})"},
      {"read materials without wrap parents",
       [] {
         // Both lists are written in any case, so a read without wrap parents still sends the
         // second one as [].
         return json_body_read_materials_request({{"a", "b"}, {}});
       },
       R"({"resourceIds":["a","b"],"wrapParentResourceIds":[]})"},
      {"the published key never carries a signature",
       [] {
         // The third value is left unset, and no key stands for it in the text.
         return json_body_publish_sharing_key_request({"x", "e", std::nullopt});
       },
       R"({"x25519PublicKey":"x","ed25519PublicKey":"e"})"},
      {"key material without an identity writes null",
       [] {
         // Uses the largest values of 32, 8 and 64 bits. The last, 18446744073709551615, cannot
         // pass through a double without rounding, so it must be written as an integer. Text
         // fields that were not set go out as empty strings, and only the missing identity becomes
         // null. The writer's result is dereferenced, unlike those of the other writers here.
         records::KeyMaterial m;
         m.scheme_version = 4294967295u;
         m.kdf_algorithm = 255;
         m.kdf_mem_limit = 18446744073709551615u;
         m.salt_pw = "a";
         return *json_body_key_material(m);
       },
       R"({"schemeVersion":4294967295,"kdfAlgorithm":255,"kdfMemLimit":18446744073709551615,"kdfOpsLimit":0,)"
       R"("saltPw":"a","wrappedDekPw":"","saltRk":"","wrappedDekRk":"","wrappedX25519Sk":null})"},
      {"wraps",
       [] {
         // The two epochs come parent first, then child, and the 0 is sent like any other value.
         return json_body_put_resource_wraps_request({{{"c", "w", 0, 255}}});
       },
       R"({"items":[{"childResourceId":"c","wrappedChildKey":"w","parentKeyEpoch":0,"childKeyEpoch":255}]})"},
      {"calendar share",
       [] {
         return json_body_share_calendar_request({"cal", "a@b"});
       },
       R"({"connectionId":"cal","memberEmail":"a@b"})"},
      {"role change",
       [] {
         return json_body_change_grant_role_request({"r", "s", true, true});
       },
       R"({"sealedRole":"r","roleSignerPublicKeyId":"s","canWrite":true,"canComment":true})"},
      {"owner key",
       [] {
         return json_body_put_resource_key_request({"w", 0});
       },
       R"({"wrappedRkDek":"w","keyEpoch":0})"},
      {"series blob",
       [] {
         return json_body_put_series_blob_request({1, "r", "c"});
       },
       R"({"keyEpoch":1,"resourceId":"r","encryptedContent":"c"})"},
      {"invitation seal without the claimer's key id",
       [] {
         // The unset key id at the end is dropped and not sent as null.
         return json_body_seal_share_invite_request({"rk", "role", "s", 2, std::nullopt});
       },
       R"({"sealedRk":"rk","sealedRole":"role","roleSignerPublicKeyId":"s","keyEpoch":2})"},
  });
}

// Roles are turned into two flags for sending and back into a name on reading; both directions are
// checked against one table.
TEST(SharingBodies, RolesTravelAsTwoFlags) {
  struct Case {
    std::string_view role;
    RoleFlags flags;
  };
  // The first flag is the right to write, the second the right to comment: a commenter is false,
  // true and an editor true, true.
  const Case cases[] = {{"viewer", {false, false}}, {"commenter", {false, true}}, {"editor", {true, true}}};
  for (const Case& c : cases) {
    EXPECT_EQ(role_flags(c.role), c.flags) << c.role;
    EXPECT_EQ(role_of_flags(c.flags), c.role);
  }
  // Names must match exactly, including case, and an unknown one gives no flags instead of falling
  // back to the weakest role.
  EXPECT_EQ(role_flags("Editor"), std::nullopt);
  EXPECT_EQ(role_flags("owner"), std::nullopt);
  // A claim that may write but not comment is still read back as an editor.
  EXPECT_EQ(role_of_flags({true, false}), "editor");
}

}  // namespace
}  // namespace korvella::endpoints
