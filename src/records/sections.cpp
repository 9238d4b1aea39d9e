/*
 * Describes the JSON of a project's section catalogue, and of the answer to replacing it, as field
 * tables selected by record type. The replacement's answer nests one result for each removed
 * section, read through that record's own table.
 */
#include "records/sections.hpp"

#include "json/record.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

// Unlike a project's own lists, the catalogue's lists are required: an answer
// without them is not an empty catalogue.
const json::RecordTable& record_table(json::Tag<ProjectSectionsState>) {
  using R = ProjectSectionsState;
  // Only the epoch may be missing, and it then stays nullopt, which keeps a project without one
  // apart from a project at epoch 0.
  static constexpr json::FieldSpec fields[] = {
      field<&R::project_id>("projectId", required),
      field<&R::sections>("sections", required),
      field<&R::catalog_hash>("catalogHash", required),
      field<&R::current_key_epoch>("currentKeyEpoch", defaulted),
  };
  static constexpr json::RecordTable table{"ProjectSectionsState", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<RemovedProjectSectionResult>) {
  using R = RemovedProjectSectionResult;
  // A missing moveToSectionId is a normal answer, meaning the tasks went to the general bucket, so
  // it must not become required.
  static constexpr json::FieldSpec fields[] = {
      field<&R::section_id>("sectionId", required),
      field<&R::move_to_section_id>("moveToSectionId", defaulted),
      field<&R::task_count>("taskCount", required),
  };
  static constexpr json::RecordTable table{"RemovedProjectSectionResult", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ReplaceProjectSectionsResponse>) {
  using R = ReplaceProjectSectionsResponse;
  // removedSections must be present even when nothing was removed; an empty list says so.
  static constexpr json::FieldSpec fields[] = {
      field<&R::project_id>("projectId", required),
      field<&R::sections>("sections", required),
      field<&R::reassigned_task_count>("reassignedTaskCount", required),
      field<&R::removed_sections>("removedSections", required),
  };
  static constexpr json::RecordTable table{"ReplaceProjectSectionsResponse", fields};
  return table;
}

}  // namespace korvella::records
