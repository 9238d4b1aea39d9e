/*
 * Maps the habit, category and check-in records to the JSON keys they are sent under. Each record
 * type has its own body_table overload, picked by its BodyTag, and the tables are static
 * constexpr, so the returned references stay valid for the whole program.
 */
#include "endpoints/habit_bodies.hpp"

#include "endpoints/body_fields.hpp"

namespace korvella::endpoints {

using body::always;
using body::omitted_when_absent;

// The create and update tables both flatten this one, so a key added here appears in both
// requests. A record with only its content set writes five keys: encryptedContent, cadence
// "Daily", targetCompletionsPerWeek 7, goalType "Completion" and goalComparison "AtLeast".
const BodyTable& body_table(BodyTag<HabitSettings>) {
  using R = HabitSettings;
  static constexpr BodyField fields[] = {
      always<&R::encrypted_content>("encryptedContent"),
      omitted_when_absent<&R::habit_category_id>("habitCategoryId"),
      always<&R::cadence>("cadence"),
      always<&R::target_completions_per_week>("targetCompletionsPerWeek"),
      always<&R::goal_type>("goalType"),
      always<&R::goal_comparison>("goalComparison"),
      omitted_when_absent<&R::target_value>("targetValue"),
      omitted_when_absent<&R::schedule_type>("scheduleType"),
      omitted_when_absent<&R::scheduled_days_mask>("scheduledDaysMask"),
      omitted_when_absent<&R::interval_days>("intervalDays"),
      omitted_when_absent<&R::encrypted_checklist_items>("encryptedChecklistItems"),
  };
  static constexpr BodyTable table{"HabitSettings", fields};
  return table;
}

const BodyTable& body_table(BodyTag<CreateHabitRequest>) {
  using R = CreateHabitRequest;
  // Flattening takes no key name: the settings land beside "id" in the same object, not under a
  // "habit" key.
  static constexpr BodyField fields[] = {
      always<&R::id>("id"),
      body::flattened<&R::habit>(),
  };
  static constexpr BodyTable table{"CreateHabitRequest", fields};
  return table;
}

// Has no id, since the update's path names the habit. A caller changing one setting must fill in
// the others too, or the defaults, such as 7 completions a week, are sent in their place.
const BodyTable& body_table(BodyTag<UpdateHabitRequest>) {
  using R = UpdateHabitRequest;
  static constexpr BodyField fields[] = {
      body::flattened<&R::habit>(),
  };
  static constexpr BodyTable table{"UpdateHabitRequest", fields};
  return table;
}

// Serves both creation and update, so no key is compulsory; a record with nothing set writes no
// keys.
const BodyTable& body_table(BodyTag<WriteHabitCategoryRequest>) {
  using R = WriteHabitCategoryRequest;
  static constexpr BodyField fields[] = {
      omitted_when_absent<&R::color_token>("colorToken"),
      omitted_when_absent<&R::sort_order>("sortOrder"),
      omitted_when_absent<&R::encrypted_content>("encryptedContent"),
      omitted_when_absent<&R::id>("id"),
  };
  static constexpr BodyTable table{"WriteHabitCategoryRequest", fields};
  return table;
}

// Habit and day are path values, not keys. An untouched record writes just status "Complete".
const BodyTable& body_table(BodyTag<WriteCheckInRequest>) {
  using R = WriteCheckInRequest;
  static constexpr BodyField fields[] = {
      always<&R::status>("status"),
      omitted_when_absent<&R::value>("value"),
      omitted_when_absent<&R::duration_minutes>("durationMinutes"),
      omitted_when_absent<&R::checklist_item_ids>("checklistItemIds"),
      omitted_when_absent<&R::encrypted_content>("encryptedContent"),
      omitted_when_absent<&R::id>("id"),
  };
  static constexpr BodyTable table{"WriteCheckInRequest", fields};
  return table;
}

}  // namespace korvella::endpoints
