/*
 * Pins the JSON text of the calendar request bodies: key names, key order, and which keys
 * disappear when a value is not given. Each case is a label, a lambda that fills a request and
 * builds its body, and the text expected from it. The cases share no state and go to expect_bodies
 * as one table.
 */
#include "endpoints/calendar_bodies.hpp"

#include <gtest/gtest.h>

#include "support/body_cases.hpp"

namespace korvella::endpoints {
namespace {

using testing::expect_bodies;

TEST(CalendarBodies, KeysInOrderWithTheirAbsenceRules) {
  expect_bodies({
      {"calendar create",
       [] {
         // Values are positional, so they must stay in the member order of the request.
         return json_body_create_calendar_request({"k", "c", "teal", true, 1, "Planning"});
       },
       R"({"id":"k","encryptedContent":"c","colorToken":"teal","isVisible":true,"sortOrder":1,"kind":"Planning"})"},
      {"calendar update with nothing", [] { return json_body_update_calendar_request({}); }, "{}"},
      {"calendar update making a default",
       [] {
         // Absent and false differ here: the three nullopt members leave no key, while the
         // explicit false is written as "isVisible":false.
         return json_body_update_calendar_request({std::nullopt, false, std::nullopt, std::nullopt, true});
       },
       R"({"isVisible":false,"isDefault":true})"},
      {"block create without recurrence or reminders",
       [] {
         // Only four members are set, yet allowSoftConflict still appears as false; unset
         // recurrence, reminders, task and calendar leave no key.
         CreateCalendarBlockRequest r;
         r.id = "b";
         r.encrypted_content = "c";
         r.starts_at = "2026-01-01T09:00:00Z";
         r.ends_at = "2026-01-01T10:00:00Z";
         return json_body_create_calendar_block_request(r);
       },
       R"({"id":"b","encryptedContent":"c","startsAt":"2026-01-01T09:00:00Z","endsAt":"2026-01-01T10:00:00Z",)"
       R"("allowSoftConflict":false})"},
      {"block create, recurring with an empty reminder list",
       [] {
         // The nested recurrence group is flattened into five top-level keys. The empty vector
         // counts as given, so it yields [] instead of dropping the key.
         return json_body_create_calendar_block_request({"b",
                                                         "c",
                                                         "s",
                                                         "e",
                                                         "t",
                                                         true,
                                                         {"Daily", 1, 127, "2026-02-01", 5},
                                                         "ser",
                                                         std::vector<std::int32_t>{},
                                                         "cal"});
       },
       R"({"id":"b","encryptedContent":"c","startsAt":"s","endsAt":"e","taskId":"t","allowSoftConflict":true,)"
       R"("recurrenceFrequency":"Daily","recurrenceInterval":1,"recurrenceDaysMask":127,)"
       R"("recurrenceEndsOn":"2026-02-01","recurrenceCount":5,"recurrenceSeriesId":"ser",)"
       R"("reminderMinutesBefore":[],"korvellaCalendarId":"cal"})"},
      {"block update of a block that does not recur",
       [] {
         // recurrenceScope is never set here, so the expected "ThisOccurrence" is a default.
         UpdateCalendarBlockRequest r;
         r.encrypted_content = "c";
         r.starts_at = "s";
         r.ends_at = "e";
         // Reminder values pass through unchanged and in order, including the negative one.
         r.reminder_minutes_before = std::vector<std::int32_t>{10, -5};
         return json_body_update_calendar_block_request(r);
       },
       R"({"encryptedContent":"c","startsAt":"s","endsAt":"e","allowSoftConflict":false,)"
       R"("recurrenceScope":"ThisOccurrence","reminderMinutesBefore":[10,-5]})"},
      {"reseal", [] { return json_body_reseal_request({"c"}); }, R"({"encryptedContent":"c"})"},
  });
}

}  // namespace
}  // namespace korvella::endpoints
