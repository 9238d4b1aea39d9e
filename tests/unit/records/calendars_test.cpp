/*
 * Pins down how calendars, block contents, blocks and windows of blocks are read from JSON, in
 * object and in array form. One full block and a builder for minimal ones supply the documents;
 * the block tests read them alone, and the window test puts them in a list. Optional fields,
 * fields with a default and required fields each react differently to an absent key and to null,
 * and the tables fix those differences together with the error texts.
 */
#include "records/calendars.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "records/calendar_blocks.hpp"
#include "records/read_outcome.hpp"

namespace korvella::records {
namespace {

using testing::Case;
using testing::expect_outcomes;
using testing::outcome;
using testing::read_ok;

TEST(CalendarRecords, ReadsCalendars) {
  // The second calendar gives all eight values by position, with null for encryptedContent. The
  // first also carries createdAt, which is no field of Calendar and is skipped.
  std::vector<Calendar> calendars = read_ok<std::vector<Calendar>>(R"([
    {"id":"c1","encryptedContent":"AwFjYWw=","colorToken":"crimson","isVisible":true,"sortOrder":0,
     "kind":"Planning","isDefault":true,"isArchived":false,"createdAt":"2026-01-01T00:00:00Z"},
    ["c2",null,"slate",false,-1,"Weekly",false,true]
  ])");
  ASSERT_EQ(calendars.size(), 2U);
  const Calendar& c = calendars[0];
  EXPECT_EQ(c.id, "c1");
  EXPECT_EQ(c.encrypted_content, "AwFjYWw=");
  EXPECT_EQ(c.color_token, "crimson");
  EXPECT_TRUE(c.is_visible);
  EXPECT_EQ(c.sort_order, 0);
  EXPECT_EQ(c.kind, "Planning");
  EXPECT_TRUE(c.is_default);
  EXPECT_FALSE(c.is_archived);
  EXPECT_EQ(calendars[1].encrypted_content, std::nullopt);
  EXPECT_FALSE(calendars[1].is_visible);
  EXPECT_EQ(calendars[1].sort_order, -1);
  EXPECT_EQ(calendars[1].kind, "Weekly");  // any kind is kept
  EXPECT_TRUE(calendars[1].is_archived);

  // The sort order is an i32, so 2147483648, one above its maximum, is refused. The duplicate kind
  // is reported although required fields are missing as well, because repeats are noticed while
  // reading and absent fields only at the end. Of the missing ones the first in field order is
  // named: encryptedContent may be absent, so it is colorToken.
  const Case cases[] = {
      {R"({"id":"c","encryptedContent":null,"colorToken":"x","isVisible":true,"sortOrder":0,"kind":"",)"
       R"("isDefault":false,"isArchived":false})",
       "ok"},
      {R"(["c"])", "invalid length 2, expected struct Calendar with 8 elements"},
      {R"([])", "invalid length 0, expected struct Calendar with 8 elements"},
      {R"(["c",null,"x",true,0,"Planning",false])", "invalid length 7, expected struct Calendar with 8 elements"},
      {R"(["c",null,"x",null,0,"Planning",false,false])", "invalid type: null, expected a boolean"},
      {R"(["c",null,"x",true,2147483648,"Planning",false,false])",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":"c","kind":"a","kind":"b"})", "duplicate field `kind`"},
      {R"({"id":"c","isVisible":true})", "missing field `colorToken`"},
  };
  expect_outcomes<Calendar>(cases);
  // Keys map to zero-based field positions, and an unknown key maps to the number of fields:
  // isArchived is the last of eight, so 7, and 8 means no such field.
  EXPECT_EQ(calendar_field_from_key("isArchived"), 7U);
  EXPECT_EQ(calendar_field_from_key("archived"), 8U);
}

TEST(CalendarRecords, BlockContent) {
  CalendarBlockContent content =
      read_ok<CalendarBlockContent>(R"({"title":"Dentist","location":"Main St 4","description":"bring card"})");
  EXPECT_EQ(content.title, "Dentist");
  EXPECT_EQ(content.location, "Main St 4");
  EXPECT_EQ(content.description, "bring card");
  // Only the title is required, so a single array value is a complete content.
  CalendarBlockContent title_only = read_ok<CalendarBlockContent>(R"(["Standup"])");
  EXPECT_EQ(title_only.location, std::nullopt);
  EXPECT_EQ(title_only.description, std::nullopt);
  const Case cases[] = {
      {R"({"title":"t"})", "ok"},
      {R"([])", "invalid length 0, expected struct CalendarBlockContent with 3 elements"},
      {R"({"title":null})", "invalid type: null, expected a string"},
      {R"({"title":"a","title":"b"})", "duplicate field `title`"},
  };
  expect_outcomes<CalendarBlockContent>(cases);
}

// Holds all 23 fields in field order, each with a value except the null taskCompletedAt, so that a
// field read into the wrong member shows up. The window test uses it too.
constexpr const char* k_block = R"({
  "id": "b7c1d2e3-0000-4000-8000-000000000001",
  "connectionId": "conn-1",
  "calendarId": "primary",
  "korvellaCalendarId": "c1",
  "googleEventId": "evt_123",
  "encryptedContent": "AwFibG9jaw==",
  "taskId": "t-9",
  "taskIsCompleted": false,
  "taskCompletedAt": null,
  "startsAt": "2026-06-05T14:00:00Z",
  "endsAt": "2026-06-05T15:00:00Z",
  "busyStatus": "Busy",
  "ownership": "Owned",
  "sourceKind": "Korvella",
  "recurrenceSeriesId": "series-4",
  "recurrenceFrequency": "Weekly",
  "recurrenceInterval": 2,
  "recurrenceDaysMask": 10,
  "recurrenceEndsOn": "2026-12-31",
  "recurrenceCount": 12,
  "reminderMinutesBefore": [15, 0],
  "lastSyncedAt": "2026-06-04T10:00:00Z",
  "isKorvellaOwned": true
})";

// The eleven required keys with the given ones in front.
std::string block_with(std::string_view members) {
  std::string doc =
      R"({"id":"b","connectionId":"c","calendarId":"k","startsAt":"s","endsAt":"e","busyStatus":"Free",)"
      R"("ownership":"o","sourceKind":"k","recurrenceFrequency":"None","lastSyncedAt":"l","isKorvellaOwned":false})";
  // Position 1 is just behind the opening brace. The comma is added here, so members must not end
  // in one, and with empty members nothing is inserted, since a lone comma would break the JSON.
  if (!members.empty()) doc.insert(1, std::string(members) + ",");
  return doc;
}

TEST(CalendarRecords, ReadsAWholeBlock) {
  CalendarBlock b = read_ok<CalendarBlock>(k_block);
  EXPECT_EQ(b.id, "b7c1d2e3-0000-4000-8000-000000000001");
  EXPECT_EQ(b.connection_id, "conn-1");
  EXPECT_EQ(b.calendar_id, "primary");
  EXPECT_EQ(b.korvella_calendar_id, "c1");
  EXPECT_EQ(b.google_event_id, "evt_123");
  EXPECT_EQ(b.encrypted_content, "AwFibG9jaw==");
  EXPECT_EQ(b.task_id, "t-9");
  EXPECT_EQ(b.task_is_completed, false);
  EXPECT_EQ(b.task_completed_at, std::nullopt);
  EXPECT_EQ(b.starts_at, "2026-06-05T14:00:00Z");
  EXPECT_EQ(b.ends_at, "2026-06-05T15:00:00Z");
  EXPECT_EQ(b.busy_status, "Busy");
  EXPECT_EQ(b.ownership, "Owned");
  EXPECT_EQ(b.source_kind, "Korvella");
  EXPECT_EQ(b.recurrence_series_id, "series-4");
  EXPECT_EQ(b.recurrence_frequency, "Weekly");
  EXPECT_EQ(b.recurrence_interval, 2);
  EXPECT_EQ(b.recurrence_days_mask, 10);
  EXPECT_EQ(b.recurrence_ends_on, "2026-12-31");
  EXPECT_EQ(b.recurrence_count, 12);
  // The order of the list is kept as sent; it is not sorted.
  EXPECT_EQ(b.reminder_minutes_before, (std::vector<std::int32_t>{15, 0}));
  EXPECT_EQ(b.last_synced_at, "2026-06-04T10:00:00Z");
  EXPECT_TRUE(b.is_korvella_owned);
}

TEST(CalendarRecords, BlockPresenceAndTypes) {
  CalendarBlock minimal = read_ok<CalendarBlock>(block_with(""));
  EXPECT_EQ(minimal.korvella_calendar_id, std::nullopt);
  EXPECT_EQ(minimal.task_is_completed, std::nullopt);
  EXPECT_EQ(minimal.recurrence_series_id, std::nullopt);
  // The interval is a plain number that falls back to 0 when its key is absent, while the mask and
  // the count have no value at all. The reminders fall back to an empty list.
  EXPECT_EQ(minimal.recurrence_interval, 0);
  EXPECT_EQ(minimal.recurrence_days_mask, std::nullopt);
  EXPECT_EQ(minimal.recurrence_count, std::nullopt);
  EXPECT_TRUE(minimal.reminder_minutes_before.empty());

  // Each pair is a document and its expected outcome. A default covers an absent key but not null:
  // null is refused for recurrenceInterval and reminderMinutesBefore, yet accepted for the
  // optional mask, count and completion flag. Keys are matched with case, so RecurrenceFrequency
  // with a capital is an unknown key and its null does no harm. The array of 22 values lacks only
  // isKorvellaOwned, at position 22.
  const std::string cases[][2] = {
      {block_with(R"("reminderMinutesBefore":[])"), "ok"},
      {block_with(R"("reminderMinutesBefore":null)"), "invalid type: null, expected a sequence"},
      {block_with(R"("reminderMinutesBefore":[15.5])"), "invalid type: floating point `15.5`, expected i32"},
      {block_with(R"("reminderMinutesBefore":[2147483648])"), "invalid value: integer `2147483648`, expected i32"},
      {block_with(R"("recurrenceInterval":null)"), "invalid type: null, expected i32"},
      {block_with(R"("recurrenceDaysMask":null,"recurrenceCount":null,"taskIsCompleted":null)"), "ok"},
      {block_with(R"("RecurrenceFrequency":null)"), "ok"},
      {block_with(R"("reminderMinutesBefore":[],"reminderMinutesBefore":[])"),
       "duplicate field `reminderMinutesBefore`"},
      {R"({"id":"b","connectionId":"c","calendarId":"k","startsAt":"s","endsAt":"e","busyStatus":"Free",)"
       R"("ownership":"o","sourceKind":"k","recurrenceFrequency":null,"lastSyncedAt":"l","isKorvellaOwned":false})",
       "invalid type: null, expected a string"},
      {R"({"id":"b","connectionId":"c","calendarId":"k","startsAt":"s","endsAt":"e","busyStatus":"Free",)"
       R"("ownership":"o","sourceKind":"k","lastSyncedAt":"l","isKorvellaOwned":false})",
       "missing field `recurrenceFrequency`"},
      // Positions 3 to 8 default, so three values fail at startsAt.
      {R"(["b","c","k"])", "invalid length 9, expected struct CalendarBlock with 23 elements"},
      {R"(["b","c","k",null,null,null,null,null,null,"s","e","Busy","o","k",null,"None",0,null,null,null,[],"l"])",
       "invalid length 22, expected struct CalendarBlock with 23 elements"},
      {R"(["b","c","k",null,null,null,null,null,null,"s","e","Busy","o","k",null,"None",0,null,null,null,[],"l",)"
       R"(true])",
       "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<CalendarBlock>(c[0]), c[1]) << c[0];
  // Positions count from 0 across the 23 fields, so 22 is the last and 23 means unknown. The key
  // must be spelled as in the JSON: starts_at, the member's name, is not found.
  EXPECT_EQ(calendar_block_field_from_key("isKorvellaOwned"), 22U);
  EXPECT_EQ(calendar_block_field_from_key("startsAt"), 9U);
  EXPECT_EQ(calendar_block_field_from_key("starts_at"), 23U);
}

TEST(CalendarRecords, BlockWindow) {
  // One bad block fails the whole window: no blocks are shown rather than some.
  std::string window = std::string(R"({"startsAt":"2026-06-01","endsAt":"2026-06-08","blocks":[)") + k_block +
                       R"(,{"id":"x","connectionId":"c"}],"tz":{"x":[]}})";
  // The second block has id and connectionId, so calendarId is the first field it lacks. Its
  // message becomes that of the window as it is, without saying which block failed.
  EXPECT_EQ(outcome<CalendarBlockWindow>(window), "missing field `calendarId`");

  // The full block stands on both sides of a minimal one, so the list shows that order is kept and
  // that a repeated id neither merges nor drops blocks.
  std::string good = std::string(R"({"startsAt":"2026-06-01","endsAt":"2026-06-08","blocks":[)") + k_block + "," +
                     block_with("") + "," + k_block + "]}";
  CalendarBlockWindow w = read_ok<CalendarBlockWindow>(good);
  EXPECT_EQ(w.starts_at, "2026-06-01");
  EXPECT_EQ(w.ends_at, "2026-06-08");
  ASSERT_EQ(w.blocks.size(), 3U);  // in order, duplicates kept
  EXPECT_EQ(w.blocks[0].id, "b7c1d2e3-0000-4000-8000-000000000001");
  EXPECT_EQ(w.blocks[1].id, "b");
  EXPECT_EQ(w.blocks[2].id, w.blocks[0].id);

  // An absent blocks key, or an array that ends after endsAt, gives a window without blocks; null
  // or an object in its place is an error. A document that is neither object nor array is refused
  // with the name of the record expected.
  const Case cases[] = {
      {R"({"startsAt":"a","endsAt":"b"})", "ok"},
      {R"({"startsAt":"a","endsAt":"b","blocks":[]})", "ok"},
      {R"({})", "missing field `startsAt`"},
      {R"({"startsAt":"a"})", "missing field `endsAt`"},
      {R"([])", "invalid length 0, expected struct CalendarBlockWindow with 3 elements"},
      {R"(["a","b"])", "ok"},
      {R"(["a","b",[],1])", "trailing characters"},
      {R"({"startsAt":"a","endsAt":"b","blocks":null})", "invalid type: null, expected a sequence"},
      {R"({"startsAt":"a","endsAt":"b","blocks":{}})", "invalid type: map, expected a sequence"},
      {R"({"startsAt":1,"endsAt":"b"})", "invalid type: integer `1`, expected a string"},
      {R"({"startsAt":"a","endsAt":"b","blocks":[{"id":"b"}]})", "missing field `connectionId`"},
      {R"("window")", "invalid type: string \"window\", expected struct CalendarBlockWindow"},
  };
  expect_outcomes<CalendarBlockWindow>(cases);
}

}  // namespace
}  // namespace korvella::records
