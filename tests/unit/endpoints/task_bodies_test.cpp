/*
 * Compares the JSON text built for task, comment, relation, attachment and label requests with
 * exact literals. Each case gives expect_bodies a name, a lambda that fills a request and returns
 * its body, and the expected text. Because whole strings are compared, the cases pin down key
 * order and whether an empty value is omitted, sent as null or sent as []. A separate test covers
 * the escaping of text, and no server takes part.
 */
#include "endpoints/task_bodies.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/body_cases.hpp"

namespace korvella::endpoints {
namespace {

using testing::expect_bodies;

// The rule for an empty value differs from field to field, so a change to one builder cannot be
// judged by the behaviour of another.
TEST(TaskBodies, KeysInOrderWithTheirAbsenceRules) {
  expect_bodies({
      {"create: a private top-level task without priority or recurrence",
       [] {
         // Sets only what a private task needs. "priority":"Medium" comes from the default of the
         // request, and isBlocked has no key because it was not set.
         CreateTaskRequest r;
         r.id = "t1";
         r.encrypted_content = "c1";
         // Placement is a nested struct in C++ but flat in JSON: projectId stands beside id, not
         // inside an object.
         r.placement.project_id = "p1";
         return json_body_create_task_request(r);
       },
       R"({"id":"t1","encryptedContent":"c1","projectId":"p1","priority":"Medium"})"},
      {"create: every key, a weekly series under a shared parent",
       [] {
         // Initialised by position, so the values must follow the member order of the structs.
         // Placement and recurrence are flattened into top-level keys, while sharedCreation stays
         // a nested object. A blocked flag set to false is written, which differs from the unset
         // flag in the case before.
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
         // The scope is not set, yet "recurrenceScope":"ThisOccurrence" is expected, so the
         // default is always spelled out for this request when the caller leaves it alone.
         UpdateTaskRequest r;
         r.encrypted_content = "c";
         r.priority = "Low";
         return json_body_update_task_request(r);
       },
       R"({"encryptedContent":"c","priority":"Low","recurrenceScope":"ThisOccurrence"})"},
      {"metadata: cleared assignee sends neither assignee key",
       [] {
         // Neither assignee field is set, and the body then has no key for either of them, not
         // even a null.
         UpdateTaskMetadataRequest r;
         r.due_at = "2026-01-01T00:00:00Z";
         // A negative duration passes through as -5; the builder does no range check on it.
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
         // The empty middle value disappears completely, so workflowStateId follows projectId
         // directly.
         return json_body_move_task_request({"p2", std::nullopt, "w2"});
       },
       R"({"projectId":"p2","workflowStateId":"w2"})"},
      {"rekey of a private task writes a null resource id",
       [] {
         // Unlike the move above, the absent id is kept as "resourceId":null. Epoch 0 is likewise
         // written as a number and not taken for a missing value.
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
         // Two rules meet in this body: the section and workflow state that were not set have no
         // key, but the five lists that were not filled are all written as [].
         MoveTaskWithCryptoRequest r;
         r.project_id = "p";
         r.operation_id = "op";
         r.resource_keys = {{"r1", "w", 1}};
         // The last number is the expected content version, not an epoch; task rows in this
         // request carry no epoch.
         r.task_rows = {{"t1", "c", "r1", 2}};
         return json_body_move_task_with_crypto_request(r);
       },
       R"({"projectId":"p","operationId":"op","resourceKeys":[{"resourceId":"r1","wrappedRkDek":"w","keyEpoch":1}],)"
       R"("taskRows":[{"id":"t1","encryptedContent":"c","resourceId":"r1","expectedContentVersion":2}],)"
       R"("directMemberKeys":[],"upsertWraps":[],"deleteWraps":[],"comments":[],"attachments":[]})"},
      {"move with crypto, every item kind",
       [] {
         // The seven empty braces stand for the seven lists. Those for resource keys and task rows
         // stay empty, so this case and the one before together fill each list once.
         MoveTaskWithCryptoRequest r{"p", "s", "w", "op", {}, {}, {}, {}, {}, {}, {}};
         // The empty fourth value leaves no gap: sealedRk comes straight after memberType.
         r.direct_member_keys = {{"r", "m", "agent", std::nullopt, "rk", "role", "signer", 7}};
         r.upsert_wraps = {{"pr", "cr", "wk", 1, 2}};
         r.delete_wraps = {{"pr", "old"}};
         // New content comes before the old content it is expected to replace. Both are strings,
         // so a swap would compile.
         r.comments = {{"c1", "new", "old"}};
         // 5,000,000,000 is above 4,294,967,295, the largest unsigned 32-bit value, so a narrower
         // size would be cut. The second attachment has neither type nor size and loses both keys.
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
         // Wraps name the child first and the parent second here, the reverse of the upsert wraps
         // above, so values cannot be copied between the two by position.
         return json_body_rekey_batch_request({{{"t", "c", "r", 1, 2}}, {{"child", "parent", "wk", 3}}});
       },
       R"({"items":[{"id":"t","encryptedContent":"c","resourceId":"r","keyEpoch":1,"expectedContentVersion":2}],)"
       R"("wraps":[{"childResourceId":"child","parentResourceId":"parent","wrappedChildKey":"wk","keyEpoch":3}]})"},
      {"reorder subtasks",
       [] {
         // The ids are deliberately out of alphabetical order: the list order is the content of
         // the request and must not be sorted.
         return json_body_reorder_subtasks_request({{"b", "a"}});
       },
       R"({"orderedSubtaskIds":["b","a"]})"},
      {"relation of kind Related has no content",
       [] {
         // With no content the encryptedContent key is left out; the Custom case below passes
         // "lab" and gets the key.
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
         // An empty mention list drops its key, whereas most empty lists in the cases above are
         // sent as [].
         return json_body_create_comment_request({"c", "b", "t", {}});
       },
       R"({"id":"c","encryptedContent":"b","resourceId":"t"})"},
      {"comment with mentions",
       [] {
         // Mentions keep the order of the caller, u2 before u1.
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
         // 4,294,967,296 is two to the power of 32, which would wrap to 0 in 32 bits. The slashes
         // and the space in the path need no escaping in JSON.
         return json_body_create_attachment_request({"text/plain", "/tmp/a b", 4'294'967'296});
       },
       R"({"contentType":"text/plain","localPath":"/tmp/a b","sizeBytes":4294967296})"},
      {"task labels outside an organization project", [] { return json_body_set_task_labels_request({}); },
       R"({"labelIds":[],"introductions":[]})"},
  });
}

TEST(TaskBodies, TextIsEscapedAsJsonAndNonAsciiKeptAsItIs) {
  // The space after \x01 matters: a hex escape in C++ takes in every hex digit that follows it.
  CreateCommentRequest r{"c", "quote\" back\\ nl\n tab\t ctl\x01 é ✓", "t", {}};
  EXPECT_EQ(json_body_create_comment_request(r),
            "{\"id\":\"c\",\"encryptedContent\":\"quote\\\" back\\\\ nl\\n tab\\t ctl\\u0001 é "
            "✓\",\"resourceId\":\"t\"}");
}

}  // namespace
}  // namespace korvella::endpoints
