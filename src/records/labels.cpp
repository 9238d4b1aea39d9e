/*
 * Ties the JSON keys of personal and project labels to their members through one constant table
 * per record. The sealed name is carried as text without being opened, and may be missing.
 */
#include "records/labels.hpp"

#include "json/record.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<Label>) {
  using R = Label;
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::encrypted_content>("encryptedContent", defaulted),
      field<&R::task_count>("taskCount", required),
  };
  static constexpr json::RecordTable table{"Label", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ProjectLabel>) {
  using R = ProjectLabel;
  // keyEpoch accepts values a one-byte epoch cannot hold: 300 reads without error but would become
  // 44 if cut to a byte, so check for 0 to 255 before narrowing.
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::project_id>("projectId", required),
      field<&R::key_epoch>("keyEpoch", required),
      field<&R::encrypted_content>("encryptedContent", defaulted),
  };
  static constexpr json::RecordTable table{"ProjectLabel", fields};
  return table;
}

}  // namespace korvella::records
