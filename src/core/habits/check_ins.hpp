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

// A habit's check-in on one day, addressed by the habit and the date. Status,
// value, duration and the completed checklist items are plaintext; the note is
// sealed under the account data key, bound to the check-in's own id
// ("habitcheckin:{id}"), and sent on every write (null when there is none) so
// the service cannot tell which check-ins carry a note. The date, status and
// item ids go to the service as given.
namespace korvella::core::habits {

struct CheckInInput {
  std::string habit_id{};
  std::string date{};                    // YYYY-MM-DD
  std::optional<std::string> status{};   // "Complete", "Partial", "Missed"; absent: "Complete"
  std::optional<double> value{};         // Quantity and Duration goals
  std::optional<std::int32_t> duration_minutes{};
  std::optional<std::vector<std::string>> checklist_item_ids{};
  std::optional<SecretString> note{};
};

// Writes the day's check-in, overwriting (under the same id) the one the day
// already has. The habit is looked up among the active habits with the date as
// the week's start: Api 404 "habit {id} not found (active habits only)"
// otherwise, also for a preview.
// Preview "log_habit_check_in": {"date", "habitId", "hasNote",
// "overwritesExisting", "status"}.
// Applied: {"checklistItemIds", "date", "durationMinutes", "habitId", "id",
// "status", "value"} of the written check-in (the note is not echoed).
[[nodiscard]] Result<OpOutcome> log_habit_check_in(session::Session& session, ByteView dek,
                                                   const CheckInInput& check_in, bool apply);

// Removes the day's check-in without looking for it first.
// Preview "clear_habit_check_in": {"date", "habitId"}; applied:
// {"cleared": true, "date", "habitId"}.
[[nodiscard]] Result<OpOutcome> clear_habit_check_in(session::Session& session, std::string_view habit_id,
                                                     std::string_view date, bool apply);

}  // namespace korvella::core::habits
