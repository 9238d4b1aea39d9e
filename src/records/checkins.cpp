/*
 * Supplies the JSON table for a habit's daily check-in and a key lookup that uses the same table.
 */
#include "records/checkins.hpp"

#include "json/record.hpp"

namespace korvella::records {

const json::RecordTable& record_table(json::Tag<CheckIn>) {
  using enum json::Presence;
  using json::field;
  using R = CheckIn;
  // value and duration_minutes are optionals, so a measured 0 differs from nothing recorded.
  // Missing checklistItemIds simply give an empty vector. The date stays text and is not checked
  // here.
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::habit_id>("habitId", required),
      field<&R::date>("date", required),
      field<&R::status>("status", required),
      field<&R::value>("value", defaulted),
      field<&R::duration_minutes>("durationMinutes", defaulted),
      field<&R::checklist_item_ids>("checklistItemIds", defaulted),
      field<&R::encrypted_content>("encryptedContent", defaulted),
      field<&R::created_at>("createdAt", required),
      field<&R::updated_at>("updatedAt", required),
  };
  static constexpr json::RecordTable table{"CheckIn", fields};
  return table;
}

std::size_t check_in_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<CheckIn>{}), key);
}

}  // namespace korvella::records
