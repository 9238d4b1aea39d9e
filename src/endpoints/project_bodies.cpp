/*
 * Maps each project write struct to its JSON keys, one `body_table` overload per type, selected by
 * the tag argument. Each field entry pairs a member pointer with a key and a rule for absence:
 * `always` for members that have a value, and for optionals either `omitted_when_absent`, which
 * leaves the key out, or `null_when_absent`, which writes the key with null. Choosing between the
 * last two changes what the service receives, so a new optional field needs a deliberate choice.
 * The tables are compile-time constants, and calls share them.
 */
#include "endpoints/project_bodies.hpp"

#include "endpoints/body_fields.hpp"

namespace korvella::endpoints {

using body::always;
using body::null_when_absent;
using body::omitted_when_absent;

const BodyTable& body_table(BodyTag<SealedEntry>) {
  using R = SealedEntry;
  static constexpr BodyField fields[] = {
      omitted_when_absent<&R::id>("id"),
      always<&R::encrypted_content>("encryptedContent"),
  };
  // Static storage keeps the returned reference valid after the call; an automatic table would be
  // gone on return.
  static constexpr BodyTable table{"SealedEntry", fields};
  return table;
}

// With only `id` and `encrypted_content` set, the body has just those two keys, as the other three
// are left out rather than sent as null.
const BodyTable& body_table(BodyTag<CreateProjectRequest>) {
  using R = CreateProjectRequest;
  static constexpr BodyField fields[] = {
      always<&R::id>("id"),
      always<&R::encrypted_content>("encryptedContent"),
      omitted_when_absent<&R::encrypted_sections>("encryptedSections"),
      omitted_when_absent<&R::task_keys_enabled>("taskKeysEnabled"),
      omitted_when_absent<&R::encrypted_task_key_prefix>("encryptedTaskKeyPrefix"),
  };
  static constexpr BodyTable table{"CreateProjectRequest", fields};
  return table;
}

// An unset prefix is left out here, whereas a rekey sends it as null, so the two bodies are not
// interchangeable.
const BodyTable& body_table(BodyTag<UpdateProjectRequest>) {
  using R = UpdateProjectRequest;
  static constexpr BodyField fields[] = {
      always<&R::encrypted_content>("encryptedContent"),
      omitted_when_absent<&R::task_keys_enabled>("taskKeysEnabled"),
      omitted_when_absent<&R::encrypted_task_key_prefix>("encryptedTaskKeyPrefix"),
  };
  static constexpr BodyTable table{"UpdateProjectRequest", fields};
  return table;
}

// All three keys are present in every rekey, so a project without a prefix says so with an
// explicit null.
const BodyTable& body_table(BodyTag<RekeyProjectRequest>) {
  using R = RekeyProjectRequest;
  static constexpr BodyField fields[] = {
      always<&R::encrypted_content>("encryptedContent"),
      always<&R::encrypted_sections>("encryptedSections"),
      null_when_absent<&R::encrypted_task_key_prefix>("encryptedTaskKeyPrefix"),
  };
  static constexpr BodyTable table{"RekeyProjectRequest", fields};
  return table;
}

// An unset target is still written: removing section "s1" without one gives "moveToSectionId":
// null beside "sectionId": "s1".
const BodyTable& body_table(BodyTag<RemovedSectionItem>) {
  using R = RemovedSectionItem;
  static constexpr BodyField fields[] = {
      always<&R::section_id>("sectionId"),
      null_when_absent<&R::move_to_section_id>("moveToSectionId"),
  };
  static constexpr BodyTable table{"RemovedSectionItem", fields};
  return table;
}

// Both lists are written even when empty, and a missing epoch goes out as null, so the five keys
// are there in every request.
const BodyTable& body_table(BodyTag<ReplaceProjectSectionsRequest>) {
  using R = ReplaceProjectSectionsRequest;
  static constexpr BodyField fields[] = {
      always<&R::operation_id>("operationId"),
      always<&R::expected_catalog_hash>("expectedCatalogHash"),
      null_when_absent<&R::expected_key_epoch>("expectedKeyEpoch"),
      always<&R::sections>("sections"),
      always<&R::removed_sections>("removedSections"),
  };
  static constexpr BodyTable table{"ReplaceProjectSectionsRequest", fields};
  return table;
}

// `is_default` is a plain bool, so false is written out too; only the colour can be missing.
const BodyTable& body_table(BodyTag<WorkflowStateWrite>) {
  using R = WorkflowStateWrite;
  static constexpr BodyField fields[] = {
      always<&R::id>("id"),
      always<&R::encrypted_content>("encryptedContent"),
      always<&R::behavior>("behavior"),
      always<&R::is_default>("isDefault"),
      omitted_when_absent<&R::color>("color"),
  };
  static constexpr BodyTable table{"WorkflowStateWrite", fields};
  return table;
}

const BodyTable& body_table(BodyTag<ReplaceWorkflowStatesRequest>) {
  using R = ReplaceWorkflowStatesRequest;
  static constexpr BodyField fields[] = {
      always<&R::enabled>("enabled"),
      always<&R::states>("states"),
  };
  static constexpr BodyTable table{"ReplaceWorkflowStatesRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<ReorderProjectsRequest>) {
  using R = ReorderProjectsRequest;
  static constexpr BodyField fields[] = {
      always<&R::ordered_project_ids>("orderedProjectIds"),
  };
  static constexpr BodyTable table{"ReorderProjectsRequest", fields};
  return table;
}

// A create sets `id`, while a rename leaves it unset and the key disappears, as the path names the
// label.
const BodyTable& body_table(BodyTag<WriteLabelRequest>) {
  using R = WriteLabelRequest;
  static constexpr BodyField fields[] = {
      always<&R::encrypted_content>("encryptedContent"),
      omitted_when_absent<&R::id>("id"),
  };
  static constexpr BodyTable table{"WriteLabelRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<MergeLabelRequest>) {
  using R = MergeLabelRequest;
  static constexpr BodyField fields[] = {
      always<&R::target_label_id>("targetLabelId"),
  };
  static constexpr BodyTable table{"MergeLabelRequest", fields};
  return table;
}

}  // namespace korvella::endpoints
