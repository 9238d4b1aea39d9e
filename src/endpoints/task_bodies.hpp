/*
 * Describes the request bodies as plain aggregates that a caller fills in, one struct per JSON
 * object. Whole requests are composed from smaller ones: create and full update embed
 * TaskPlacement, and the crypto move and the batch re-key hold vectors of row structs. Each struct
 * has a body_table overload chosen by its tag, and each whole request also has a json_body_ writer
 * object. An optional field can say "absent", while a plain field always holds some value, so the
 * caller must set every plain field that has no meaningful default.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "endpoints/body_table.hpp"
#include "endpoints/recurrence_rule.hpp"

// The bodies of the task, comment, attachment, relation and task-label writes.
// Content fields carry sealed blobs in base64, sealed by the caller; ids,
// dates, priorities, versions and key epochs travel in plaintext.

namespace korvella::endpoints {

// An organization label that a project does not carry yet, sealed for it.
struct LabelIntroduction {
  std::string label_id;
  // Starts at 0, which cannot be told from an epoch someone set, so the caller has to assign it.
  std::int32_t key_epoch = 0;
  std::string encrypted_content;
  std::string expected_canonical_encrypted_content;
};

// A subtask of a shared task that gets a key of its own at once.
struct SharedTaskCreation {
  std::string resource_id;
  std::int32_t key_epoch = 0;
  std::optional<std::string> owner_wrapped_rk_dek;
  std::optional<std::string> parent_resource_id;
  std::optional<std::string> wrapped_child_key;
};

// Where a task stands and who holds it: the metadata that the create and the
// full update both write, in this order, each left out when absent.
struct TaskPlacement {
  std::optional<std::string> parent_task_id;
  std::optional<std::string> due_at;
  std::optional<std::int32_t> duration_minutes;
  std::optional<std::string> project_id;
  std::optional<std::string> project_section_id;
  std::optional<std::string> workflow_state_id;
  std::optional<std::string> assignee_user_id;
  std::optional<std::string> assignee_agent_id;
  // Absent and empty are two different values here: no vector says nothing about labels, while an
  // engaged empty vector is a list with no labels in it.
  std::optional<std::vector<std::string>> label_ids;
};

// The caller picks the id, and it travels in the body because the create path "/api/tasks/" has no
// slot for one; the update takes its id from the path instead.
struct CreateTaskRequest {
  std::string id;
  std::string encrypted_content;
  TaskPlacement placement;
  std::optional<std::vector<LabelIntroduction>> label_introductions;
  std::string priority = "Medium";
  std::optional<bool> is_blocked;
  RecurrenceRule recurrence;
  std::optional<std::string> recurrence_series_id;
  std::optional<SharedTaskCreation> shared_creation;
};

// The full editable state of a task: what a field does not say is taken away.
struct UpdateTaskRequest {
  std::string encrypted_content;
  TaskPlacement placement;
  // No default, unlike the "Medium" of a create: the update replaces the whole state, so the
  // caller must copy in the current priority even when it is not the thing being changed.
  std::string priority;
  std::optional<bool> is_blocked;
  RecurrenceRule recurrence;
  // The same scope the delete endpoint is given when the user names none; keep the two in step.
  std::string recurrence_scope = "ThisOccurrence";
  std::optional<std::string> recurrence_series_id;
};

// Has no sealed field, so these plaintext values can change without the task's content being
// sealed again.
struct UpdateTaskMetadataRequest {
  std::optional<std::string> due_at;
  std::optional<std::int32_t> duration_minutes;
  std::string priority;
  std::optional<bool> is_blocked;
  std::optional<std::string> workflow_state_id;
  std::optional<std::string> assignee_user_id;
  std::optional<std::string> assignee_agent_id;
};

// Names just the destination. No sealed row fits in here, so a move that needs content sealed anew
// goes through MoveTaskWithCryptoRequest.
struct MoveTaskRequest {
  std::string project_id;
  std::optional<std::string> project_section_id;
  std::optional<std::string> workflow_state_id;
};

struct RekeyTaskRequest {
  std::string encrypted_content;
  std::optional<std::string> resource_id;  // written as null for a private task
  // The content version and key epoch the caller expects the task to have, taken from the state it
  // read before sealing the new content.
  std::int32_t expected_content_version = 0;
  std::int32_t expected_key_epoch = 0;
};

// Task and comment rows of a move carry no wrapped key themselves; the wrapped keys travel in this
// separate list, each under its resource id.
struct MoveResourceKey {
  std::string resource_id;
  std::string wrapped_rk_dek;
  std::int32_t key_epoch = 0;
};

struct MoveTaskRow {
  std::string id;
  std::string encrypted_content;
  std::string resource_id;
  std::int32_t expected_content_version = 0;
};

struct DirectMemberKey {
  std::string resource_id;
  std::string member_user_id;
  std::string member_type;  // "user" or "agent"
  std::optional<std::string> member_public_key_id;
  std::string sealed_rk;
  std::string sealed_role;
  std::string role_signer_public_key_id;
  std::int32_t expected_status_version = 0;
};

// A wrap joins two keys, so it states an epoch for each side, and the two must not be swapped:
// both are plain integers and the compiler accepts either order. DeleteWrap needs the pair of ids
// alone.
struct UpsertWrap {
  std::string parent_resource_id;
  std::string child_resource_id;
  std::string wrapped_child_key;
  std::int32_t parent_key_epoch = 0;
  std::int32_t child_key_epoch = 0;
};

struct DeleteWrap {
  std::string parent_resource_id;
  std::string child_resource_id;
};

// Carries no version number, unlike MoveTaskRow; the sealed text the caller expects to replace is
// sent along as the expectation instead.
struct MoveCommentRow {
  std::string id;
  std::string encrypted_content;
  std::string expected_encrypted_content;
};

struct MoveAttachmentRow {
  std::string id;
  std::string encrypted_content;
  std::string encrypted_bytes;
  std::optional<std::string> content_type;
  // 64 bits wide, since a 32-bit signed count would end at 2,147,483,647 bytes.
  std::optional<std::int64_t> size_bytes;
};

// A move across the boundary of a shared project, every sealed row with it.
struct MoveTaskWithCryptoRequest {
  std::string project_id;
  std::optional<std::string> project_section_id;
  std::optional<std::string> workflow_state_id;
  std::string operation_id;
  // These lists are plain vectors, not optionals, so a move without comments or attachments is
  // expressed by leaving the vector empty.
  std::vector<MoveResourceKey> resource_keys;
  std::vector<MoveTaskRow> task_rows;
  std::vector<DirectMemberKey> direct_member_keys;
  std::vector<UpsertWrap> upsert_wraps;
  std::vector<DeleteWrap> delete_wraps;
  std::vector<MoveCommentRow> comments;
  std::vector<MoveAttachmentRow> attachments;
};

// Each item names its own task because the batch path has no id slot. The resource id is a plain
// string here, so the null that RekeyTaskRequest writes for a private task cannot be expressed.
struct RekeyBatchItem {
  std::string id;
  std::string encrypted_content;
  std::string resource_id;
  std::int32_t key_epoch = 0;
  std::int32_t expected_content_version = 0;
};

// The child comes first here, while UpsertWrap puts the parent first. Both ids are strings, so a
// positional initializer copied from one struct to the other compiles with the ids swapped; set
// the fields by name.
struct RekeyBatchWrap {
  std::string child_resource_id;
  std::string parent_resource_id;
  std::string wrapped_child_key;
  std::int32_t key_epoch = 0;
};

struct RekeyBatchRequest {
  std::vector<RekeyBatchItem> items;
  std::vector<RekeyBatchWrap> wraps;
};

// Position in the vector is the order: {"b", "a"} puts b before a. The parent task's id goes in
// the path.
struct ReorderSubtasksRequest {
  std::vector<std::string> ordered_subtask_ids;
};

// Holds one end of the relation, the target; the other task is the one named in the path.
struct CreateTaskRelationRequest {
  std::string id;
  std::string target_task_id;
  std::string kind;
  std::optional<std::string> encrypted_content;  // the label of a "Custom" relation
};

struct CreateCommentRequest {
  std::string id;
  std::string encrypted_content;
  std::string resource_id;
  std::vector<std::string> mentioned_member_ids;  // left out when empty
};

// Has no mention list, so an edit through this body cannot state a change of mentions.
struct UpdateCommentRequest {
  std::string encrypted_content;
  std::string resource_id;
};

// An attachment record without uploaded bytes.
struct CreateAttachmentRequest {
  std::optional<std::string> content_type;
  std::optional<std::string> local_path;
  std::optional<std::int64_t> size_bytes;
};

struct SetTaskLabelsRequest {
  std::vector<std::string> label_ids;
  std::vector<LabelIntroduction> introductions;
};

// These overloads differ in their tag alone, so a new struct needs its own line here, nested row
// types included. The table comes back by reference and must outlive the call.
const BodyTable& body_table(BodyTag<LabelIntroduction>);
const BodyTable& body_table(BodyTag<SharedTaskCreation>);
const BodyTable& body_table(BodyTag<TaskPlacement>);
const BodyTable& body_table(BodyTag<CreateTaskRequest>);
const BodyTable& body_table(BodyTag<UpdateTaskRequest>);
const BodyTable& body_table(BodyTag<UpdateTaskMetadataRequest>);
const BodyTable& body_table(BodyTag<MoveTaskRequest>);
const BodyTable& body_table(BodyTag<RekeyTaskRequest>);
const BodyTable& body_table(BodyTag<MoveResourceKey>);
const BodyTable& body_table(BodyTag<MoveTaskRow>);
const BodyTable& body_table(BodyTag<DirectMemberKey>);
const BodyTable& body_table(BodyTag<UpsertWrap>);
const BodyTable& body_table(BodyTag<DeleteWrap>);
const BodyTable& body_table(BodyTag<MoveCommentRow>);
const BodyTable& body_table(BodyTag<MoveAttachmentRow>);
const BodyTable& body_table(BodyTag<MoveTaskWithCryptoRequest>);
const BodyTable& body_table(BodyTag<RekeyBatchItem>);
const BodyTable& body_table(BodyTag<RekeyBatchWrap>);
const BodyTable& body_table(BodyTag<RekeyBatchRequest>);
const BodyTable& body_table(BodyTag<ReorderSubtasksRequest>);
const BodyTable& body_table(BodyTag<CreateTaskRelationRequest>);
const BodyTable& body_table(BodyTag<CreateCommentRequest>);
const BodyTable& body_table(BodyTag<UpdateCommentRequest>);
const BodyTable& body_table(BodyTag<CreateAttachmentRequest>);
const BodyTable& body_table(BodyTag<SetTaskLabelsRequest>);

// Writers exist for the thirteen whole requests; the twelve nested types have a table but no
// writer, as they are sent inside another body.
inline constexpr BodyWriter<CreateTaskRequest> json_body_create_task_request;
inline constexpr BodyWriter<UpdateTaskRequest> json_body_update_task_request;
inline constexpr BodyWriter<UpdateTaskMetadataRequest> json_body_update_task_metadata_request;
inline constexpr BodyWriter<MoveTaskRequest> json_body_move_task_request;
inline constexpr BodyWriter<RekeyTaskRequest> json_body_rekey_task_request;
inline constexpr BodyWriter<MoveTaskWithCryptoRequest> json_body_move_task_with_crypto_request;
inline constexpr BodyWriter<RekeyBatchRequest> json_body_rekey_batch_request;
inline constexpr BodyWriter<ReorderSubtasksRequest> json_body_reorder_subtasks_request;
inline constexpr BodyWriter<CreateTaskRelationRequest> json_body_create_task_relation_request;
inline constexpr BodyWriter<CreateCommentRequest> json_body_create_comment_request;
inline constexpr BodyWriter<UpdateCommentRequest> json_body_update_comment_request;
inline constexpr BodyWriter<CreateAttachmentRequest> json_body_create_attachment_request;
inline constexpr BodyWriter<SetTaskLabelsRequest> json_body_set_task_labels_request;

}  // namespace korvella::endpoints
