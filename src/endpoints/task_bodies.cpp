/*
 * Describes how the task, subtask, comment, attachment and label request structs are laid out as
 * JSON objects. Each body_table overload is picked by the type in its unnamed tag argument and
 * returns a constant table pairing struct members with their wire keys and with a rule for absent
 * values. Smaller structs, such as rows, wraps and member keys, have tables of their own, so a
 * request that holds them can be written from the inside out. The overloads share no changing
 * state and can be called in any order.
 */
#include "endpoints/task_bodies.hpp"

#include "endpoints/body_fields.hpp"

namespace korvella::endpoints {

using body::always;
using body::null_when_absent;
using body::omitted_when_absent;
using body::omitted_when_empty;

const BodyTable& body_table(BodyTag<LabelIntroduction>) {
  using R = LabelIntroduction;
  // Members are named by pointer, so renaming one in the struct breaks the build here until its
  // row follows. The quoted key is plain text that nothing checks: changing it changes what goes
  // over the wire. A member added to the struct without a row here still compiles but is not sent.
  static constexpr BodyField fields[] = {
      always<&R::label_id>("labelId"),
      always<&R::key_epoch>("keyEpoch"),
      always<&R::encrypted_content>("encryptedContent"),
      always<&R::expected_canonical_encrypted_content>("expectedCanonicalEncryptedContent"),
  };
  // The name is typed by hand and not derived from R, so a renamed struct needs it changed too.
  static constexpr BodyTable table{"LabelIntroduction", fields};
  // The reference stays valid after the return because the table is static; an ordinary local
  // would leave the caller with a dangling one.
  return table;
}

// The last three keys are each left out on their own. A creation with no parent carries just
// resourceId and keyEpoch, plus ownerWrappedRkDek when that is set. This table does not tie
// parentResourceId to wrappedChildKey, so whoever fills the struct decides whether they appear
// together.
const BodyTable& body_table(BodyTag<SharedTaskCreation>) {
  using R = SharedTaskCreation;
  static constexpr BodyField fields[] = {
      always<&R::resource_id>("resourceId"),
      always<&R::key_epoch>("keyEpoch"),
      omitted_when_absent<&R::owner_wrapped_rk_dek>("ownerWrappedRkDek"),
      omitted_when_absent<&R::parent_resource_id>("parentResourceId"),
      omitted_when_absent<&R::wrapped_child_key>("wrappedChildKey"),
  };
  static constexpr BodyTable table{"SharedTaskCreation", fields};
  return table;
}

// Flattened into the create and update bodies, so these nine keys sit beside the request's own and
// must not share a name with them. Each is dropped when absent: a placement with only due_at set
// adds dueAt and nothing else, and an empty one adds no keys.
const BodyTable& body_table(BodyTag<TaskPlacement>) {
  using R = TaskPlacement;
  static constexpr BodyField fields[] = {
      omitted_when_absent<&R::parent_task_id>("parentTaskId"),
      omitted_when_absent<&R::due_at>("dueAt"),
      omitted_when_absent<&R::duration_minutes>("durationMinutes"),
      omitted_when_absent<&R::project_id>("projectId"),
      omitted_when_absent<&R::project_section_id>("projectSectionId"),
      omitted_when_absent<&R::workflow_state_id>("workflowStateId"),
      omitted_when_absent<&R::assignee_user_id>("assigneeUserId"),
      omitted_when_absent<&R::assignee_agent_id>("assigneeAgentId"),
      omitted_when_absent<&R::label_ids>("labelIds"),
  };
  static constexpr BodyTable table{"TaskPlacement", fields};
  return table;
}

const BodyTable& body_table(BodyTag<CreateTaskRequest>) {
  using R = CreateTaskRequest;
  // The placement and recurrence members have no key of their own here, as flattening puts their
  // fields straight into this object: the body has projectId at the top level, not
  // placement.projectId. The sharedCreation value, by contrast, stays a nested object under its
  // key.
  static constexpr BodyField fields[] = {
      always<&R::id>("id"),
      always<&R::encrypted_content>("encryptedContent"),
      body::flattened<&R::placement>(),
      omitted_when_absent<&R::label_introductions>("labelIntroductions"),
      always<&R::priority>("priority"),
      omitted_when_absent<&R::is_blocked>("isBlocked"),
      body::flattened<&R::recurrence>(),
      omitted_when_absent<&R::recurrence_series_id>("recurrenceSeriesId"),
      omitted_when_absent<&R::shared_creation>("sharedCreation"),
  };
  static constexpr BodyTable table{"CreateTaskRequest", fields};
  return table;
}

// Differs from the create body in having no id, labelIntroductions or sharedCreation, and in that
// recurrenceScope is written every time, even for a task whose recurrence fields are absent.
const BodyTable& body_table(BodyTag<UpdateTaskRequest>) {
  using R = UpdateTaskRequest;
  static constexpr BodyField fields[] = {
      always<&R::encrypted_content>("encryptedContent"),
      body::flattened<&R::placement>(),
      always<&R::priority>("priority"),
      omitted_when_absent<&R::is_blocked>("isBlocked"),
      body::flattened<&R::recurrence>(),
      always<&R::recurrence_scope>("recurrenceScope"),
      omitted_when_absent<&R::recurrence_series_id>("recurrenceSeriesId"),
  };
  static constexpr BodyTable table{"UpdateTaskRequest", fields};
  return table;
}

// Spells out its keys instead of flattening TaskPlacement, which keeps parentTaskId, projectId,
// projectSectionId and labelIds out of this body, as well as any encrypted content. Since priority
// is always written, a caller changing just the due date must still fill in the priority it wants
// the task to have.
const BodyTable& body_table(BodyTag<UpdateTaskMetadataRequest>) {
  using R = UpdateTaskMetadataRequest;
  static constexpr BodyField fields[] = {
      omitted_when_absent<&R::due_at>("dueAt"),
      omitted_when_absent<&R::duration_minutes>("durationMinutes"),
      always<&R::priority>("priority"),
      omitted_when_absent<&R::is_blocked>("isBlocked"),
      omitted_when_absent<&R::workflow_state_id>("workflowStateId"),
      omitted_when_absent<&R::assignee_user_id>("assigneeUserId"),
      omitted_when_absent<&R::assignee_agent_id>("assigneeAgentId"),
  };
  static constexpr BodyTable table{"UpdateTaskMetadataRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<MoveTaskRequest>) {
  using R = MoveTaskRequest;
  static constexpr BodyField fields[] = {
      always<&R::project_id>("projectId"),
      omitted_when_absent<&R::project_section_id>("projectSectionId"),
      omitted_when_absent<&R::workflow_state_id>("workflowStateId"),
  };
  static constexpr BodyTable table{"MoveTaskRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<RekeyTaskRequest>) {
  using R = RekeyTaskRequest;
  // resourceId is the one key in these tables written as null when absent. Switching it to
  // omitted_when_absent would turn "resourceId": null into a missing key, which is a different
  // body.
  static constexpr BodyField fields[] = {
      always<&R::encrypted_content>("encryptedContent"),
      null_when_absent<&R::resource_id>("resourceId"),
      always<&R::expected_content_version>("expectedContentVersion"),
      always<&R::expected_key_epoch>("expectedKeyEpoch"),
  };
  static constexpr BodyTable table{"RekeyTaskRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<MoveResourceKey>) {
  using R = MoveResourceKey;
  static constexpr BodyField fields[] = {
      always<&R::resource_id>("resourceId"),
      always<&R::wrapped_rk_dek>("wrappedRkDek"),
      always<&R::key_epoch>("keyEpoch"),
  };
  static constexpr BodyTable table{"MoveResourceKey", fields};
  return table;
}

const BodyTable& body_table(BodyTag<MoveTaskRow>) {
  using R = MoveTaskRow;
  static constexpr BodyField fields[] = {
      always<&R::id>("id"),
      always<&R::encrypted_content>("encryptedContent"),
      always<&R::resource_id>("resourceId"),
      always<&R::expected_content_version>("expectedContentVersion"),
  };
  static constexpr BodyTable table{"MoveTaskRow", fields};
  return table;
}

// Unlike the grant bodies, this one has no plaintext canWrite or canComment: the role is here only
// in its sealed form, next to the id of the key that signed it.
const BodyTable& body_table(BodyTag<DirectMemberKey>) {
  using R = DirectMemberKey;
  static constexpr BodyField fields[] = {
      always<&R::resource_id>("resourceId"),
      always<&R::member_user_id>("memberUserId"),
      always<&R::member_type>("memberType"),
      omitted_when_absent<&R::member_public_key_id>("memberPublicKeyId"),
      always<&R::sealed_rk>("sealedRk"),
      always<&R::sealed_role>("sealedRole"),
      always<&R::role_signer_public_key_id>("roleSignerPublicKeyId"),
      always<&R::expected_status_version>("expectedStatusVersion"),
  };
  static constexpr BodyTable table{"DirectMemberKey", fields};
  return table;
}

// Parent and child epochs are separate keys because the two resources' keys are numbered
// independently; RekeyBatchWrap carries a single keyEpoch instead.
const BodyTable& body_table(BodyTag<UpsertWrap>) {
  using R = UpsertWrap;
  static constexpr BodyField fields[] = {
      always<&R::parent_resource_id>("parentResourceId"), always<&R::child_resource_id>("childResourceId"),
      always<&R::wrapped_child_key>("wrappedChildKey"),   always<&R::parent_key_epoch>("parentKeyEpoch"),
      always<&R::child_key_epoch>("childKeyEpoch"),
  };
  static constexpr BodyTable table{"UpsertWrap", fields};
  return table;
}

// Names a wrap by its parent and child ids alone, with no epoch.
const BodyTable& body_table(BodyTag<DeleteWrap>) {
  using R = DeleteWrap;
  static constexpr BodyField fields[] = {
      always<&R::parent_resource_id>("parentResourceId"),
      always<&R::child_resource_id>("childResourceId"),
  };
  static constexpr BodyTable table{"DeleteWrap", fields};
  return table;
}

// Carries the expected earlier ciphertext itself, where a task row carries an expected version
// number.
const BodyTable& body_table(BodyTag<MoveCommentRow>) {
  using R = MoveCommentRow;
  static constexpr BodyField fields[] = {
      always<&R::id>("id"),
      always<&R::encrypted_content>("encryptedContent"),
      always<&R::expected_encrypted_content>("expectedEncryptedContent"),
  };
  static constexpr BodyTable table{"MoveCommentRow", fields};
  return table;
}

const BodyTable& body_table(BodyTag<MoveAttachmentRow>) {
  using R = MoveAttachmentRow;
  static constexpr BodyField fields[] = {
      always<&R::id>("id"),
      always<&R::encrypted_content>("encryptedContent"),
      always<&R::encrypted_bytes>("encryptedBytes"),
      omitted_when_absent<&R::content_type>("contentType"),
      omitted_when_absent<&R::size_bytes>("sizeBytes"),
  };
  static constexpr BodyTable table{"MoveAttachmentRow", fields};
  return table;
}

// Begins with the same three keys as MoveTaskRequest, then adds the operation id and the key
// material and rewritten rows of the move. The seven collections are always written, so a task
// without comments still sends the comments key with an empty list.
const BodyTable& body_table(BodyTag<MoveTaskWithCryptoRequest>) {
  using R = MoveTaskWithCryptoRequest;
  static constexpr BodyField fields[] = {
      always<&R::project_id>("projectId"),
      omitted_when_absent<&R::project_section_id>("projectSectionId"),
      omitted_when_absent<&R::workflow_state_id>("workflowStateId"),
      always<&R::operation_id>("operationId"),
      always<&R::resource_keys>("resourceKeys"),
      always<&R::task_rows>("taskRows"),
      always<&R::direct_member_keys>("directMemberKeys"),
      always<&R::upsert_wraps>("upsertWraps"),
      always<&R::delete_wraps>("deleteWraps"),
      always<&R::comments>("comments"),
      always<&R::attachments>("attachments"),
  };
  static constexpr BodyTable table{"MoveTaskWithCryptoRequest", fields};
  return table;
}

// Unlike the single rekey body, each item names its own task by id, and its resourceId has no null
// form.
const BodyTable& body_table(BodyTag<RekeyBatchItem>) {
  using R = RekeyBatchItem;
  static constexpr BodyField fields[] = {
      always<&R::id>("id"),
      always<&R::encrypted_content>("encryptedContent"),
      always<&R::resource_id>("resourceId"),
      always<&R::key_epoch>("keyEpoch"),
      always<&R::expected_content_version>("expectedContentVersion"),
  };
  static constexpr BodyTable table{"RekeyBatchItem", fields};
  return table;
}

const BodyTable& body_table(BodyTag<RekeyBatchWrap>) {
  using R = RekeyBatchWrap;
  static constexpr BodyField fields[] = {
      always<&R::child_resource_id>("childResourceId"),
      always<&R::parent_resource_id>("parentResourceId"),
      always<&R::wrapped_child_key>("wrappedChildKey"),
      always<&R::key_epoch>("keyEpoch"),
  };
  static constexpr BodyTable table{"RekeyBatchWrap", fields};
  return table;
}

const BodyTable& body_table(BodyTag<RekeyBatchRequest>) {
  using R = RekeyBatchRequest;
  static constexpr BodyField fields[] = {
      always<&R::items>("items"),
      always<&R::wraps>("wraps"),
  };
  static constexpr BodyTable table{"RekeyBatchRequest", fields};
  return table;
}

// The list's order is the payload: JSON arrays keep their order, so the ids must be in the wanted
// order before the body is written.
const BodyTable& body_table(BodyTag<ReorderSubtasksRequest>) {
  using R = ReorderSubtasksRequest;
  static constexpr BodyField fields[] = {
      always<&R::ordered_subtask_ids>("orderedSubtaskIds"),
  };
  static constexpr BodyTable table{"ReorderSubtasksRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<CreateTaskRelationRequest>) {
  using R = CreateTaskRelationRequest;
  static constexpr BodyField fields[] = {
      always<&R::id>("id"),
      always<&R::target_task_id>("targetTaskId"),
      always<&R::kind>("kind"),
      omitted_when_absent<&R::encrypted_content>("encryptedContent"),
  };
  static constexpr BodyTable table{"CreateTaskRelationRequest", fields};
  return table;
}

// An empty mention list drops its key altogether, so a comment mentioning nobody sends just id,
// encryptedContent and resourceId.
const BodyTable& body_table(BodyTag<CreateCommentRequest>) {
  using R = CreateCommentRequest;
  static constexpr BodyField fields[] = {
      always<&R::id>("id"),
      always<&R::encrypted_content>("encryptedContent"),
      always<&R::resource_id>("resourceId"),
      omitted_when_empty<&R::mentioned_member_ids>("mentionedMemberIds"),
  };
  static constexpr BodyTable table{"CreateCommentRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<UpdateCommentRequest>) {
  using R = UpdateCommentRequest;
  static constexpr BodyField fields[] = {
      always<&R::encrypted_content>("encryptedContent"),
      always<&R::resource_id>("resourceId"),
  };
  static constexpr BodyTable table{"UpdateCommentRequest", fields};
  return table;
}

// Every key is optional here, so a request with nothing set is written as an empty object.
const BodyTable& body_table(BodyTag<CreateAttachmentRequest>) {
  using R = CreateAttachmentRequest;
  static constexpr BodyField fields[] = {
      omitted_when_absent<&R::content_type>("contentType"),
      omitted_when_absent<&R::local_path>("localPath"),
      omitted_when_absent<&R::size_bytes>("sizeBytes"),
  };
  static constexpr BodyTable table{"CreateAttachmentRequest", fields};
  return table;
}

// Both lists are written even when empty: with no labels the body still says "labelIds": [], so an
// empty set stays distinct from a missing key. The second key is introductions here, but
// labelIntroductions in the create body.
const BodyTable& body_table(BodyTag<SetTaskLabelsRequest>) {
  using R = SetTaskLabelsRequest;
  static constexpr BodyField fields[] = {
      always<&R::label_ids>("labelIds"),
      always<&R::introductions>("introductions"),
  };
  static constexpr BodyTable table{"SetTaskLabelsRequest", fields};
  return table;
}

}  // namespace korvella::endpoints
