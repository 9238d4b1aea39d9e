/*
 * Writes or clears a habit's check-in for one date. Logging first reads the habit, because the
 * date's existing check-in decides which id the sealed note is bound to; the same id then goes
 * into the request. Clearing needs neither the note nor the key, so it goes straight to the
 * delete. Both can stop at a preview: logging after its read, clearing before the session is used.
 */
#include "core/habits/check_ins.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/habits/active_habits.hpp"
#include "core/view/json_values.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"
#include "crypto/uuid_v7.hpp"
#include "endpoints/habits.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::habits {
namespace {

constexpr std::string_view k_default_status = "Complete";

nlohmann::json check_in_result(const records::CheckIn& check_in) {
  return {
      {"checklistItemIds", check_in.checklist_item_ids},
      {"date", check_in.date},
      {"durationMinutes", view::value_or_null(check_in.duration_minutes)},
      {"habitId", check_in.habit_id},
      {"id", check_in.id},
      {"status", check_in.status},
      {"value", view::value_or_null(check_in.value)},
  };
}

}  // namespace

Result<OpOutcome> log_habit_check_in(session::Session& session, ByteView dek, const CheckInInput& check_in,
                                     bool apply) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Habit habit, find_active_habit(tokens, check_in.habit_id, check_in.date));
  // The habit can hold check-ins for several days, so the date is matched as an exact string.
  // Logging the 6th with entries for the 6th and the 8th finds the first and reuses its id; with
  // an entry for the 8th alone it finds none and takes a new id. The iterator may be the end, so
  // it is read only when overwrites is true.
  const auto existing = std::ranges::find(habit.check_ins, check_in.date, &records::CheckIn::date);
  const bool overwrites = existing != habit.check_ins.end();
  const std::string status = check_in.status.value_or(std::string(k_default_status));
  if (!apply) {
    return OpOutcome::dry_run("log_habit_check_in", {{"date", check_in.date},
                                                     {"habitId", check_in.habit_id},
                                                     {"hasNote", check_in.note.has_value()},
                                                     {"overwritesExisting", overwrites},
                                                     {"status", status}});
  }
  // The day's existing check-in keeps its id, so its note stays bound to it.
  const std::string id = overwrites ? existing->id : crypto::new_uuid_v7();
  // A sealing failure returns here, before anything is written, so the day's existing check-in
  // stays as it was.
  TRY_ASSIGN(std::string sealed,
             records::seal_content(records::CheckInContent{check_in.note}, dek,
                                   crypto::content_aad(crypto::kind::habit_check_in, id)));
  const endpoints::WriteCheckInRequest request{
      .status = status,
      .value = check_in.value,
      .duration_minutes = check_in.duration_minutes,
      .checklist_item_ids = check_in.checklist_item_ids,
      .encrypted_content = std::move(sealed),
      .id = id,
  };
  TRY_ASSIGN(const records::CheckIn written,
             endpoints::put_habit_check_in(tokens, check_in.habit_id, check_in.date, request));
  return OpOutcome::applied(check_in_result(written));
}

Result<OpOutcome> clear_habit_check_in(session::Session& session, std::string_view habit_id,
                                       std::string_view date, bool apply) {
  // Preview and applied result share this object; "cleared" is added only after the delete has
  // succeeded.
  nlohmann::json result = {{"date", date}, {"habitId", habit_id}};
  if (!apply) return OpOutcome::dry_run("clear_habit_check_in", std::move(result));
  session::TokenSessionOf tokens(session);
  TRY(endpoints::delete_habit_check_in(tokens, habit_id, date));
  result["cleared"] = true;
  return OpOutcome::applied(std::move(result));
}

}  // namespace korvella::core::habits
