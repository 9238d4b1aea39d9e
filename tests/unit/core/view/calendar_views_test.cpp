/*
 * Checks how calendar blocks and calendars turn into JSON when part of their data is sealed.
 * block() gives a base record without sealed content; the tests add content sealed with a key and
 * a binding, then read the view opened with account_key(). Four outcomes are kept apart: no
 * content, opened content, content that will not open, and content of a newer scheme. The last two
 * name the lost member in a marker array.
 */
#include "core/view/calendar_views.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/view/view_fixtures.hpp"

namespace korvella::core::view {
namespace {

using namespace fixtures;
using nlohmann::json;

records::CalendarBlock block() {
  records::CalendarBlock b;
  b.id = "b1";
  b.starts_at = "2024-05-01T09:00:00Z";
  b.ends_at = "2024-05-01T09:30:00Z";
  b.busy_status = "Busy";
  b.ownership = "Korvella";
  b.is_korvella_owned = true;
  b.reminder_minutes_before = {10, 5};
  return b;
}

TEST(CalendarBlockView, OpenedBlock) {
  auto b = block();
  b.korvella_calendar_id = "c1";
  // The binding names the record, calendarblock and b1, and must match what the view derives from
  // the block, or the text will not open.
  b.encrypted_content = seal(R"({"title":"Standup","location":"Room 1","description":"Daily"})",
                             account_key(), aad("calendarblock", "b1"));
  const json expected = {
      {"busyStatus", "Busy"},
      {"description", "Daily"},
      {"endsAt", "2024-05-01T09:30:00Z"},
      {"id", "b1"},
      {"isKorvellaOwned", true},
      {"korvellaCalendarId", "c1"},
      {"location", "Room 1"},
      {"ownership", "Korvella"},
      {"recurrenceSeriesId", nullptr},
      {"reminderMinutesBefore", {10, 5}},
      {"startsAt", "2024-05-01T09:00:00Z"},
      {"taskId", nullptr},
      {"title", "Standup"},
  };
  EXPECT_EQ(calendar_block_view(b, account_key()), expected);
}

TEST(CalendarBlockView, ContentStatesAndBindings) {
  auto absent = block();
  absent.reminder_minutes_before.clear();
  const auto none = calendar_block_view(absent, account_key());
  // No content is not an error: the texts are null and no marker appears.
  EXPECT_TRUE(none["title"].is_null());
  EXPECT_TRUE(none["location"].is_null());
  EXPECT_EQ(none["reminderMinutesBefore"], json::array());
  EXPECT_FALSE(none.contains("__undecryptable"));

  auto title_only = block();
  title_only.encrypted_content = seal(R"({"title":"Focus"})", account_key(), aad("calendarblock", "b1"));
  const auto focus = calendar_block_view(title_only, account_key());
  EXPECT_EQ(focus["title"], "Focus");
  EXPECT_TRUE(focus["location"].is_null());
  EXPECT_TRUE(focus["description"].is_null());
  EXPECT_FALSE(focus.contains("__undecryptable"));

  // With a series id set, the view expects the binding series/rs, so content still sealed for
  // calendarblock/b1 fails, although key and text are unchanged. Sealing it for the series makes
  // it open.
  auto recurring = title_only;
  recurring.recurrence_series_id = "rs";
  const auto wrong_binding = calendar_block_view(recurring, account_key());
  EXPECT_TRUE(wrong_binding["title"].is_null());
  EXPECT_EQ(wrong_binding["__undecryptable"], json({"title"}));
  recurring.encrypted_content = seal(R"({"title":"Series"})", account_key(), aad("series", "rs"));
  EXPECT_EQ(calendar_block_view(recurring, account_key())["title"], "Series");

  // Scheme 4 leads to the newer-client marker alone, so a reader can tell an outdated client from
  // a wrong key.
  auto newer = title_only;
  newer.encrypted_content = with_scheme(*title_only.encrypted_content, 4);
  const auto needs = calendar_block_view(newer, account_key());
  EXPECT_EQ(needs["__needs_newer_client"], json({"title"}));
  EXPECT_FALSE(needs.contains("__undecryptable"));

  // This text opens, but a block without a title counts as undecryptable all the same; a missing
  // location or description does not.
  auto no_title = block();
  no_title.encrypted_content = seal(R"({"location":"x"})", account_key(), aad("calendarblock", "b1"));
  EXPECT_EQ(calendar_block_view(no_title, account_key())["__undecryptable"], json({"title"}));
}

TEST(CalendarView, NameStates) {
  records::Calendar calendar;
  calendar.id = "c1";
  calendar.color_token = "blue";
  calendar.kind = "Planning";
  calendar.is_visible = true;
  calendar.sort_order = 2;
  const json untitled = {{"colorToken", "blue"}, {"id", "c1"},        {"isArchived", false},
                         {"isDefault", false},   {"isVisible", true}, {"kind", "Planning"},
                         {"name", "Untitled"},   {"sortOrder", 2}};
  EXPECT_EQ(calendar_view(calendar, account_key()), untitled);

  calendar.encrypted_content = seal(R"({"name":"Work","color":"red"})", account_key(), aad("calendar", "c1"));
  EXPECT_EQ(calendar_view(calendar, account_key())["name"], "Work");

  // Wrong key: the name is null, not Untitled, which is kept for calendars without content.
  calendar.encrypted_content = seal(named("Work"), other_key(), aad("calendar", "c1"));
  const auto locked = calendar_view(calendar, account_key());
  EXPECT_TRUE(locked["name"].is_null());
  EXPECT_EQ(locked["__undecryptable"], json({"name"}));
  // Keys are sorted by byte, and '_' (0x5F) comes before the lower-case letters that start the
  // others.
  EXPECT_EQ(locked.begin().key(), "__undecryptable");

  calendar.encrypted_content = with_scheme(seal(named("Work"), account_key(), aad("calendar", "c1")), 9);
  const auto newer = calendar_view(calendar, account_key());
  EXPECT_TRUE(newer["name"].is_null());
  EXPECT_EQ(newer["__needs_newer_client"], json({"name"}));
}

}  // namespace
}  // namespace korvella::core::view
