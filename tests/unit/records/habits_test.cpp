/*
 * Reads habits and the records nested in them from JSON: categories, checklist items, check-ins
 * and the decrypted content documents. One full document and one minimal document serve as the
 * base, and habit_with derives variants from the minimal one so that a case differs in a single
 * member. Expected messages are compared through expect_messages or read_message, where "ok" means
 * the document was read. The tests also cover the array form, lists of habits, the optional
 * category reader and the lookup from key to field index.
 */
#include "records/habits.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "records/record_cases.hpp"

namespace korvella::records {
namespace {

using testing::Case;
using testing::expect_messages;
using testing::read_message;
using testing::read_ok;
using testing::text;

// Apart from its plain fields, this document mixes forms on purpose: the second checklist item is
// an array inside an object-form habit. streakHistory is not a field of the record and must be
// skipped with all its nesting. checkInCount is 17 although one check-in is listed, so a count
// computed from the list would show up.
constexpr const char* k_habit = R"({
  "id": "5b0c7f0e-8d2a-4c1e-9f1a-0d7c2b1e4a10",
  "encryptedContent": "AwFoYWJpdA==",
  "habitCategoryId": "c1",
  "habitCategory": {"id": "c1", "encryptedContent": "AwFjYXQ=", "colorToken": "red",
                    "sortOrder": 2, "isArchived": false},
  "cadence": "WeeklyTarget",
  "targetCompletionsPerWeek": 3,
  "goalType": "Checklist",
  "goalComparison": "AtLeast",
  "targetValue": 5,
  "scheduleType": "SpecificDays",
  "scheduledDaysMask": 42,
  "intervalDays": null,
  "isActive": true,
  "createdAt": "2026-05-01T08:00:00Z",
  "archivedAt": null,
  "currentStreakDays": 4,
  "completedThisWeek": 2,
  "progressThisWeek": 0.5,
  "dueDates": ["2026-06-01", "2026-06-03"],
  "checklistItems": [{"id": "i1", "encryptedContent": "AwFpMQ==", "sortOrder": 0, "isArchived": false},
                     ["i2", null, 1, true]],
  "checkIns": [{"id": "k1", "habitId": "5b0c7f0e-8d2a-4c1e-9f1a-0d7c2b1e4a10", "date": "2026-06-01",
                "status": "Partial", "value": 2, "durationMinutes": 25, "checklistItemIds": ["i1"],
                "encryptedContent": "AwFub3Rl", "createdAt": "2026-06-01T19:00:00Z",
                "updatedAt": "2026-06-01T19:05:00Z"}],
  "checklistItemCount": 2,
  "checkInCount": 17,
  "streakHistory": [[1, 2], {"deep": [null]}]
})";

// The eleven required fields and nothing else.
constexpr const char* k_minimal_habit =
    R"({"id":"h","cadence":"Daily","targetCompletionsPerWeek":7,"goalType":"Completion",)"
    R"("goalComparison":"AnyValue","scheduleType":"Daily","isActive":true,"createdAt":"t",)"
    R"("currentStreakDays":0,"completedThisWeek":0,"progressThisWeek":0})";

TEST(HabitRecords, ReadsAWholeHabit) {
  Habit h = read_ok<Habit>(k_habit);
  EXPECT_EQ(h.id, "5b0c7f0e-8d2a-4c1e-9f1a-0d7c2b1e4a10");
  EXPECT_EQ(h.encrypted_content, "AwFoYWJpdA==");
  EXPECT_EQ(h.habit_category_id, "c1");
  // Stops the test here if the category is absent, since the lines below dereference it.
  ASSERT_TRUE(h.habit_category);
  EXPECT_EQ(h.habit_category->id, "c1");
  EXPECT_EQ(h.habit_category->encrypted_content, "AwFjYXQ=");
  EXPECT_EQ(h.habit_category->color_token, "red");
  EXPECT_EQ(h.habit_category->sort_order, 2);
  EXPECT_FALSE(h.habit_category->is_archived);
  EXPECT_EQ(h.cadence, "WeeklyTarget");
  EXPECT_EQ(h.target_completions_per_week, 3);
  EXPECT_EQ(h.goal_type, "Checklist");
  EXPECT_EQ(h.goal_comparison, "AtLeast");
  // Written as the integer 5 in the document and read as a floating-point value.
  EXPECT_EQ(h.target_value, 5.0);
  EXPECT_EQ(h.schedule_type, "SpecificDays");
  EXPECT_EQ(h.scheduled_days_mask, 42);
  EXPECT_EQ(h.interval_days, std::nullopt);
  EXPECT_TRUE(h.is_active);
  EXPECT_EQ(h.created_at, "2026-05-01T08:00:00Z");
  EXPECT_EQ(h.archived_at, std::nullopt);
  EXPECT_EQ(h.current_streak_days, 4);
  EXPECT_EQ(h.completed_this_week, 2);
  EXPECT_EQ(h.progress_this_week, 0.5);
  EXPECT_EQ(h.due_dates, (std::vector<std::string>{"2026-06-01", "2026-06-03"}));
  // The size is asserted before the elements are indexed.
  ASSERT_EQ(h.checklist_items.size(), 2U);
  EXPECT_EQ(h.checklist_items[0].encrypted_content, "AwFpMQ==");
  EXPECT_EQ(h.checklist_items[1].id, "i2");
  // The array-form item has null in its second position, which reads as no content.
  EXPECT_EQ(h.checklist_items[1].encrypted_content, std::nullopt);
  EXPECT_EQ(h.checklist_items[1].sort_order, 1);
  EXPECT_TRUE(h.checklist_items[1].is_archived);
  ASSERT_EQ(h.check_ins.size(), 1U);
  const CheckIn& c = h.check_ins[0];
  EXPECT_EQ(c.id, "k1");
  EXPECT_EQ(c.habit_id, h.id);
  EXPECT_EQ(c.date, "2026-06-01");
  EXPECT_EQ(c.status, "Partial");
  EXPECT_EQ(c.value, 2.0);
  EXPECT_EQ(c.duration_minutes, 25);
  EXPECT_EQ(c.checklist_item_ids, std::vector<std::string>{"i1"});
  EXPECT_EQ(c.encrypted_content, "AwFub3Rl");
  EXPECT_EQ(c.created_at, "2026-06-01T19:00:00Z");
  EXPECT_EQ(c.updated_at, "2026-06-01T19:05:00Z");
  EXPECT_EQ(h.checklist_item_count, 2U);
  // The count is the document's own number and is independent of check_ins.size(), which is 1.
  EXPECT_EQ(h.check_in_count, 17U);
}

TEST(HabitRecords, OnlyTheElevenRequiredFieldsAreNeeded) {
  Habit h = read_ok<Habit>(k_minimal_habit);
  EXPECT_EQ(h.encrypted_content, std::nullopt);
  EXPECT_EQ(h.habit_category_id, std::nullopt);
  EXPECT_EQ(h.habit_category, std::nullopt);
  EXPECT_EQ(h.target_value, std::nullopt);
  EXPECT_EQ(h.scheduled_days_mask, std::nullopt);
  EXPECT_EQ(h.interval_days, std::nullopt);
  EXPECT_EQ(h.archived_at, std::nullopt);
  // Absent lists read as empty and absent counts as 0, whereas the absent optional fields above
  // stay nullopt.
  EXPECT_TRUE(h.due_dates.empty());
  EXPECT_TRUE(h.checklist_items.empty());
  EXPECT_TRUE(h.check_ins.empty());
  EXPECT_EQ(h.checklist_item_count, 0U);
  EXPECT_EQ(h.check_in_count, 0U);
  EXPECT_EQ(h.progress_this_week, 0.0);  // an integer is taken as a float
}

// The minimal habit with one more member in front.
std::string habit_with(std::string_view member) {
  std::string doc(k_minimal_habit);
  // Position 1 is just after the opening brace, and the comma is added here, so the member is
  // passed without one: {"habitCategory":null,"id":"h",... Because the new member is read first, a
  // key the minimal habit already has fails as a duplicate when the original is reached.
  doc.insert(1, std::string(member) + ",");
  return doc;
}

TEST(HabitRecords, PresenceAndTypesOfHabitFields) {
  // 18446744073709551616 is 2^64, one more than a 64-bit unsigned integer holds, so it is read as
  // a floating-point number and refused as one. "IsActive":1 passes because it is an unknown key
  // and its value is never typed. Errors inside a nested category or check-in come out with the
  // inner message alone. The first "7," in the minimal habit is targetCompletionsPerWeek, and 7.0
  // is no i32 even though it is whole.
  const Case cases[] = {
      {habit_with(R"("habitCategory":null)"), "ok"},
      {habit_with(R"("checkIns":null)"), "invalid type: null, expected a sequence"},
      {habit_with(R"("checkInCount":null)"), "invalid type: null, expected usize"},
      {habit_with(R"("checkInCount":-1)"), "invalid value: integer `-1`, expected usize"},
      {habit_with(R"("checkInCount":18446744073709551616)"),
       "invalid type: floating point `1.8446744073709552e19`, expected usize"},
      {habit_with(R"("isActive":false)"), "duplicate field `isActive`"},
      {habit_with(R"("cadence":"Fortnightly","cadence":"x")"), "duplicate field `cadence`"},
      {habit_with(R"("habitCategory":{"id":"c"})"), "missing field `colorToken`"},
      {habit_with(R"("checkIns":[{"id":"k"}])"), "missing field `habitId`"},
      {habit_with(R"("dueDates":["d",1])"), "invalid type: integer `1`, expected a string"},
      {habit_with(R"("IsActive":1)"), "ok"},
      {std::string(k_minimal_habit).replace(std::string_view(k_minimal_habit).find("7,"), 1, "7.0"),
       "invalid type: floating point `7.0`, expected i32"},
      {R"({"id":"h","targetCompletionsPerWeek":7})", "missing field `cadence`"},
  };
  expect_messages<Habit>(cases);
  // Cadence, goal and schedule words are not checked against a list.
  std::string other_words(k_minimal_habit);
  // The first quoted "Daily" is the value of cadence, and with its quotes it is 7 characters long.
  // The later one, for scheduleType, is left as it is.
  other_words.replace(other_words.find("\"Daily\""), 7, "\"Fortnightly\"");
  EXPECT_EQ(read_ok<Habit>(other_words).cadence, "Fortnightly");
}

TEST(HabitRecords, ArrayFormStopsAtTheFirstMissingRequiredField) {
  // Positions 1 to 3 may be absent and cadence is position 4, so ["h"] fails with length 4, the
  // same as when the three nulls are written out. Seventeen elements end just before
  // progressThisWeek at position 17, the last required field. With 18 elements the habit reads,
  // and the two lists of records, the due dates and the two counts take their defaults. All 23
  // positions may be given, and a 24th element is trailing characters.
  const Case cases[] = {
      {R"(["h"])", "invalid length 4, expected struct Habit with 23 elements"},
      {R"(["h",null,null,null])", "invalid length 4, expected struct Habit with 23 elements"},
      {R"(["h",null,null,null,"Daily",7,"Completion","AtLeast",null,"Daily",null,null,true,"t",null,0,0])",
       "invalid length 17, expected struct Habit with 23 elements"},
      {R"(["h",null,null,null,"Daily",7,"Completion","AtLeast",null,"Daily",null,null,true,"t",null,0,0,1.5])",
       "ok"},
      {R"(["h",null,null,null,"Daily",7,"Completion","AtLeast",null,"Daily",null,null,true,"t",null,0,0,1.5,)"
       R"([],[],[],0,0])",
       "ok"},
      {R"(["h",null,null,null,"Daily",7,"Completion","AtLeast",null,"Daily",null,null,true,"t",null,0,0,1.5,)"
       R"([],[],[],0,0,0])",
       "trailing characters"},
  };
  expect_messages<Habit>(cases);
}

TEST(HabitRecords, AListFailsAsAWholeAtItsFirstBadHabit) {
  // Two good habits come before the bad one, which has every required field except createdAt. The
  // error replaces the entire list, so the habits already read are not returned.
  std::string list = "[" + std::string(k_minimal_habit) + "," + k_minimal_habit + "," +
                     R"({"id":"h3","cadence":"Daily","targetCompletionsPerWeek":7,"goalType":"g",)"
                     R"("goalComparison":"c","scheduleType":"s","isActive":true,"currentStreakDays":0,)"
                     R"("completedThisWeek":0,"progressThisWeek":0}])";
  EXPECT_EQ(read_message<std::vector<Habit>>(list), "missing field `createdAt`");
  EXPECT_EQ(read_ok<std::vector<Habit>>("[" + std::string(k_minimal_habit) + "]").size(), 1U);
}

TEST(HabitRecords, CategoriesAndChecklistItems) {
  // A negative sortOrder is allowed. ["c"] passes the optional content at position 1 and fails at
  // colorToken, position 2, while [] already fails at the id. The number 3.0 is refused by its
  // type and 2147483648 by its range, with different messages.
  const Case categories[] = {
      {R"({"id":"c","colorToken":"red","sortOrder":-1,"isArchived":true})", "ok"},
      {R"({"id":"c","encryptedContent":null,"colorToken":"red","sortOrder":0,"isArchived":false})", "ok"},
      {R"(["c"])", "invalid length 2, expected struct HabitCategory with 5 elements"},
      {R"([])", "invalid length 0, expected struct HabitCategory with 5 elements"},
      {R"(["c",null,"red",3.0,false])", "invalid type: floating point `3.0`, expected i32"},
      {R"(["c",null,"red",2147483648,false])", "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":"c","colorToken":"red","colorToken":"blue","sortOrder":0,"isArchived":false})",
       "duplicate field `colorToken`"},
  };
  expect_messages<HabitCategory>(categories);
  // The explicit null fills the optional position 1, so the array fails at sortOrder, position 2.
  const Case items[] = {
      {R"({"id":"i","sortOrder":0,"isArchived":false})", "ok"},
      {R"(["i",null])", "invalid length 2, expected struct HabitChecklistItem with 4 elements"},
      {R"({"id":"i","sortOrder":0})", "missing field `isArchived`"},
  };
  expect_messages<HabitChecklistItem>(items);
}

TEST(HabitRecords, ContentDocuments) {
  HabitContent content = read_ok<HabitContent>(R"({"name":"Run","description":"easy pace","unit":"km"})");
  EXPECT_EQ(text(content.name), "Run");
  EXPECT_EQ(text(content.description), "easy pace");
  EXPECT_EQ(text(content.unit), "km");
  // An array may end after the name, which leaves the description and the unit unset.
  HabitContent short_form = read_ok<HabitContent>(R"(["Read"])");
  EXPECT_EQ(text(short_form.name), "Read");
  EXPECT_EQ(short_form.description, std::nullopt);
  EXPECT_EQ(short_form.unit, std::nullopt);
  EXPECT_EQ(read_message<HabitContent>("[]"),
            "invalid length 0, expected struct HabitContent with 3 elements");

  // The icon defaults to "shapes" when absent, but null is not absence.
  EXPECT_EQ(text(read_ok<HabitCategoryContent>(R"({"name":"Health"})").icon_key), "shapes");
  EXPECT_EQ(text(read_ok<HabitCategoryContent>(R"(["Health"])").icon_key), "shapes");
  EXPECT_EQ(text(read_ok<HabitCategoryContent>(R"({"name":"Health","iconKey":""})").icon_key), "");
  // The keys of an object may come in any order.
  EXPECT_EQ(text(read_ok<HabitCategoryContent>(R"({"iconKey":"heart","name":"Health"})").icon_key), "heart");
  EXPECT_EQ(read_message<HabitCategoryContent>(R"({"name":"Health","iconKey":null})"),
            "invalid type: null, expected a string");
  // "Name" is an unknown key, so the required name is still missing.
  EXPECT_EQ(read_message<HabitCategoryContent>(R"({"Name":"Health"})"), "missing field `name`");
}

// The category member is read by its own optional reader: null is none,
// anything else a category.
TEST(HabitRecords, OptionalCategoryReader) {
  // One input for the reader with the message it should give. present is compared only when the
  // read succeeds, so it has no effect on the failing rows.
  struct Probe {
    const char* document;
    const char* message;
    bool present;
  };
  // A value that starts with n is taken as null and is not handed on to the category reader: "nul"
  // runs out of input and "nulL" has a wrong last letter, and neither message mentions a category.
  // The 7 does reach the category reader, which names the struct it expected.
  const Probe probes[] = {
      {"null", "ok", false},
      {R"({"id":"c","colorToken":"red","sortOrder":0,"isArchived":false})", "ok", true},
      {"nul", "EOF while parsing a value", false},
      {"nulL", "expected ident", false},
      {"7", "invalid type: integer `7`, expected struct HabitCategory", false},
  };
  for (const auto& p : probes) {
    json::Reader reader(p.document);
    auto category = read_optional_habit_category(reader);
    EXPECT_EQ(category ? "ok" : category.error().message, p.message) << p.document;
    // An error holds no optional, so has_value is asked only after a successful read.
    if (category) {
      EXPECT_EQ(category->has_value(), p.present) << p.document;
    }
  }
}

TEST(HabitRecords, KeyLookup) {
  // The index is the field's position in the array form, from 0 for id to 22 for checkInCount. An
  // unknown key gives 23, the number of fields, and a key in the wrong case counts as unknown.
  EXPECT_EQ(habit_field_from_key("id"), 0U);
  EXPECT_EQ(habit_field_from_key("habitCategory"), 3U);
  EXPECT_EQ(habit_field_from_key("checkInCount"), 22U);
  EXPECT_EQ(habit_field_from_key("checkincount"), 23U);
}

}  // namespace
}  // namespace korvella::records
