/*
 * Lists the JSON keys of calendar time blocks and of the window that groups them, and offers a key
 * lookup on the block table. A window is read through both tables: its own for the bounds, and
 * CalendarBlock's for each element of blocks. Times stay text as received, so comparing or
 * ordering them is left to the users of these records.
 */
#include "records/calendar_blocks.hpp"

#include "json/record.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<CalendarBlock>) {
  using R = CalendarBlock;
  // recurrenceFrequency is required even for a single block, which sends "None"; the other
  // recurrence keys may then be missing. In that case recurrence_interval is 0, while the series
  // id, mask, end and count are empty. The mask adds one bit per weekday: Monday 2 and Wednesday 8
  // together give 10.
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::connection_id>("connectionId", required),
      field<&R::calendar_id>("calendarId", required),
      field<&R::korvella_calendar_id>("korvellaCalendarId", defaulted),
      field<&R::google_event_id>("googleEventId", defaulted),
      field<&R::encrypted_content>("encryptedContent", defaulted),
      field<&R::task_id>("taskId", defaulted),
      field<&R::task_is_completed>("taskIsCompleted", defaulted),
      field<&R::task_completed_at>("taskCompletedAt", defaulted),
      field<&R::starts_at>("startsAt", required),
      field<&R::ends_at>("endsAt", required),
      field<&R::busy_status>("busyStatus", required),
      field<&R::ownership>("ownership", required),
      field<&R::source_kind>("sourceKind", required),
      field<&R::recurrence_series_id>("recurrenceSeriesId", defaulted),
      field<&R::recurrence_frequency>("recurrenceFrequency", required),
      field<&R::recurrence_interval>("recurrenceInterval", defaulted),
      field<&R::recurrence_days_mask>("recurrenceDaysMask", defaulted),
      field<&R::recurrence_ends_on>("recurrenceEndsOn", defaulted),
      field<&R::recurrence_count>("recurrenceCount", defaulted),
      field<&R::reminder_minutes_before>("reminderMinutesBefore", defaulted),
      field<&R::last_synced_at>("lastSyncedAt", required),
      field<&R::is_korvella_owned>("isKorvellaOwned", required),
  };
  static constexpr json::RecordTable table{"CalendarBlock", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<CalendarBlockWindow>) {
  using R = CalendarBlockWindow;
  // Missing blocks give an empty vector, the same as a window with nothing in it, but the two
  // bounds must be present.
  static constexpr json::FieldSpec fields[] = {
      field<&R::starts_at>("startsAt", required),
      field<&R::ends_at>("endsAt", required),
      field<&R::blocks>("blocks", defaulted),
  };
  static constexpr json::RecordTable table{"CalendarBlockWindow", fields};
  return table;
}

// Borrows the static table through an empty Tag value, so the lookup copies no field list.
std::size_t calendar_block_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<CalendarBlock>{}), key);
}

}  // namespace korvella::records
