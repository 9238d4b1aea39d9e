#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "session/session.hpp"

// Habits: personal content sealed under the account data key. The name,
// description and unit are one sealed document bound to the habit's id
// ("habit:{id}"), each checklist item's text one bound to the item's id
// ("habitchecklistitem:{id}"); cadence, goal, schedule and targets are
// plaintext the service schedules by. No value is checked here: the service
// judges the words and numbers.
//
// Every operation takes the open session and the account data key (`dek`) and
// returns Applied with the `habit_view` of the service's answer unless said
// otherwise; a write with a preview returns DryRun, sending nothing, when
// `apply` is false.
namespace korvella::core::habits {

// The plaintext settings of a habit. Field names follow the MCP argument keys.
struct HabitMetadata {
  std::optional<std::string> category_id{};
  std::optional<std::string> cadence{};  // "Daily", "WeeklyTarget"
  std::optional<std::int32_t> target_completions_per_week{};
  std::optional<std::string> goal_type{};        // "Completion", "Quantity", "Duration", "Limit", "Checklist"
  std::optional<std::string> goal_comparison{};  // "AtLeast", "AtMost", "Exactly", "AnyValue"
  std::optional<double> target_value{};
  std::optional<std::string> schedule_type{};  // "Daily", "WeeklyTarget", "SpecificDays", ...
  std::optional<std::int32_t> scheduled_days_mask{};  // Sunday 1, Monday 2, ... Saturday 64
  std::optional<std::int32_t> interval_days{};
};

struct NewHabit {
  SecretString name{};
  std::optional<SecretString> description{};
  std::optional<SecretString> unit{};
  // Absent: cadence "Daily", 7 completions a week, goal "Completion" compared
  // "AtLeast"; the rest is left out of the request.
  HabitMetadata metadata{};
  // Each text becomes an item with a new id, in this order. An empty list is
  // the same as none.
  std::optional<std::vector<SecretString>> checklist_items{};
};

// One item of a replacement checklist: with an id, the existing item gets the
// new text; without, a new item is made.
struct ChecklistItemInput {
  std::optional<std::string> id{};
  SecretString text{};
};

// An absent field keeps the habit's current value.
struct HabitChanges {
  std::optional<SecretString> name{};
  std::optional<SecretString> description{};
  std::optional<SecretString> unit{};
  HabitMetadata metadata{};
  // Present (even empty): the whole checklist is replaced by this one, and the
  // service removes every current item it does not name. Absent: kept.
  std::optional<std::vector<ChecklistItemInput>> checklist_items{};
};

// Always applies.
[[nodiscard]] Result<OpOutcome> create_habit(session::Session& session, ByteView dek, const NewHabit& habit);

// Looks the habit up among the active habits: Api 404 "habit {id} not found
// (active habits only)" otherwise, also for a preview. When the stored content
// does not open here (sealed under another key, or by a newer client), a fresh
// document is sealed from the changes alone (the preview's current name is
// null); without a name the update is refused, preview included.
// Preview "update_habit": {"checklistReplaced", "current": {"cadence",
// "goalType", "name"}, "id", "proposed": {"cadence", "goalType", "name",
// "targetCompletionsPerWeek"}}.
[[nodiscard]] Result<OpOutcome> update_habit(session::Session& session, ByteView dek, std::string_view habit_id,
                                             const HabitChanges& changes, bool apply);

// Previews {"id", "note"} built from the id alone; nothing is read first.
[[nodiscard]] Result<OpOutcome> archive_habit(session::Session& session, ByteView dek, std::string_view habit_id,
                                              bool apply);
[[nodiscard]] Result<OpOutcome> unarchive_habit(session::Session& session, ByteView dek,
                                                std::string_view habit_id, bool apply);
// Applied: {"deleted": true, "id"}; the habit's check-ins go with it.
[[nodiscard]] Result<OpOutcome> delete_habit(session::Session& session, std::string_view habit_id, bool apply);

}  // namespace korvella::core::habits
