/*
 * Reads a check-in record from JSON in both of its forms, an object with named keys and an array
 * of ten positions, and pins the message for each document that is refused. The field checks work
 * on the record that read_ok returns. The table goes through expect_messages, where "ok" stands
 * for a document that reads.
 */
#include "records/checkins.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/record_cases.hpp"

namespace korvella::records {
namespace {

using testing::Case;
using testing::expect_messages;
using testing::read_ok;

// A whole check-in is read inside a habit (habits_test); these are the
// boundaries of the record on its own, as the check-in write answers it.
TEST(CheckInRecord, OnlyTheSixTextsAreRequired) {
  for (const char* doc : {R"({"id":"k","habitId":"h","date":"2026-06-01","status":"Complete",)"
                          R"("createdAt":"c","updatedAt":"u"})",
                          R"(["k","h","2026-06-01","Complete",null,null,[],null,"c","u"])"}) {
    CheckIn c = read_ok<CheckIn>(doc);
    EXPECT_EQ(c.status, "Complete") << doc;
    EXPECT_EQ(c.value, std::nullopt) << doc;
    EXPECT_EQ(c.duration_minutes, std::nullopt) << doc;
    EXPECT_TRUE(c.checklist_item_ids.empty()) << doc;
    EXPECT_EQ(c.encrypted_content, std::nullopt) << doc;
    EXPECT_EQ(c.updated_at, "u") << doc;
  }
  // The integer 3 is read as the double 3.0, and a repeated checklist id is kept twice rather than
  // merged.
  CheckIn twice = read_ok<CheckIn>(
      R"({"id":"k","habitId":"h","date":"someday","status":"Skipped","value":3,"durationMinutes":null,)"
      R"("checklistItemIds":["i1","i1"],"createdAt":"c","updatedAt":"u"})");
  EXPECT_EQ(twice.date, "someday");  // neither the day nor the status is checked here
  EXPECT_EQ(twice.value, 3.0);
  EXPECT_EQ(twice.checklist_item_ids, (std::vector<std::string>{"i1", "i1"}));

  // Absent fields are reported in field order: the first document lacks both id and status, and id
  // is named. A repeated key is reported as soon as it is met, so the last document names date and
  // not the absent habitId. 2147483648 is one above the largest i32. Null is refused for
  // checklistItemIds, although leaving the key out gives an empty list.
  const Case cases[] = {
      {R"({"habitId":"h","date":"d","createdAt":"c","updatedAt":"u"})", "missing field `id`"},
      {R"({"id":"k","habitId":"h","date":"d","status":"s","createdAt":"c"})", "missing field `updatedAt`"},
      // Positions 4 to 7 default; the array then needs createdAt and updatedAt.
      {R"(["k","h","d","s"])", "invalid length 8, expected struct CheckIn with 10 elements"},
      {R"(["k","h","d","s",1.5,30,[],null])", "invalid length 8, expected struct CheckIn with 10 elements"},
      {R"(["k","h","d","s",null,null,[],null,"c"])",
       "invalid length 9, expected struct CheckIn with 10 elements"},
      {R"(["k","h","d"])", "invalid length 3, expected struct CheckIn with 10 elements"},
      {R"(["k","h","d","s",2.5,null,[],null,"c","u"])", "ok"},
      {R"(["k","h","d","s","2",null,[],null,"c","u"])", "invalid type: string \"2\", expected f64"},
      {R"(["k","h","d","s",null,30.5,[],null,"c","u"])", "invalid type: floating point `30.5`, expected i32"},
      {R"(["k","h","d","s",null,2147483648,[],null,"c","u"])",
       "invalid value: integer `2147483648`, expected i32"},
      {R"(["k","h","d","s",null,null,null,null,"c","u"])", "invalid type: null, expected a sequence"},
      {R"(["k","h","d","s",null,null,"i1",null,"c","u"])",
       "invalid type: string \"i1\", expected a sequence"},
      {R"(["k","h","d","s",null,null,["i1",2],null,"c","u"])",
       "invalid type: integer `2`, expected a string"},
      {R"({"id":"k","date":"a","date":"b"})", "duplicate field `date`"},
  };
  expect_messages<CheckIn>(cases);
  // updatedAt is the last of the ten fields, so its index is 9. A key that matches no field gives
  // 10, the field count, and case matters: habitID is not habitId.
  EXPECT_EQ(check_in_field_from_key("updatedAt"), 9U);
  EXPECT_EQ(check_in_field_from_key("habitID"), 10U);
}

}  // namespace
}  // namespace korvella::records
