/*
 * Pins the JSON text that the habit, category and check-in request structs turn into. Each case
 * pairs a lambda that builds one request with the body expected from it, and expect_bodies takes
 * them all together. The cases concentrate on the difference between a field that is absent, one
 * that is zero or empty, and one that is null.
 */
#include "endpoints/habit_bodies.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "support/body_cases.hpp"

namespace korvella::endpoints {
namespace {

using testing::expect_bodies;

TEST(HabitBodies, KeysInOrderWithTheirAbsenceRules) {
  expect_bodies({
      {"habit create with defaults and no checklist",
       [] {
         // Only the id and the content are set, so the cadence, the weekly target of 7, the goal
         // type and the comparison in the expected text come from the struct's defaults. The unset
         // optional fields produce no keys.
         CreateHabitRequest r;
         r.id = "h";
         r.habit.encrypted_content = "c";
         return json_body_create_habit_request(r);
       },
       R"({"id":"h","encryptedContent":"c","cadence":"Daily","targetCompletionsPerWeek":7,)"
       R"("goalType":"Completion","goalComparison":"AtLeast"})"},
      {"habit create with a whole target and zero masks",
       [] {
         // The values are positional, so reordering the struct's fields would silently change
         // their meaning. Both zeros must be written, since a zero mask or interval is a set value
         // and not an absent one. The target 5.0 keeps its decimal point.
         return json_body_create_habit_request(
             {"h",
              {"c", "cat", "WeeklyTarget", 3, "Quantity", "AtMost", 5.0, "SpecificDays", 0, 0,
               std::vector<SealedEntry>{{"i1", "x"}}}});
       },
       R"({"id":"h","encryptedContent":"c","habitCategoryId":"cat","cadence":"WeeklyTarget",)"
       R"("targetCompletionsPerWeek":3,"goalType":"Quantity","goalComparison":"AtMost","targetValue":5.0,)"
       R"("scheduleType":"SpecificDays","scheduledDaysMask":0,"intervalDays":0,)"
       R"("encryptedChecklistItems":[{"id":"i1","encryptedContent":"x"}]})"},
      {"habit update with a fractional target",
       [] {
         // The two nullopts before -1 are the schedule type and the day mask, and both keys are
         // missing from the result. The interval of -1 is written as it stands: building the body
         // does no range check.
         UpdateHabitRequest r{{"c", std::nullopt, "Daily", 7, "Duration", "Exactly", 2.5, std::nullopt,
                               std::nullopt, -1, std::nullopt}};
         return json_body_update_habit_request(r);
       },
       R"({"encryptedContent":"c","cadence":"Daily","targetCompletionsPerWeek":7,"goalType":"Duration",)"
       R"("goalComparison":"Exactly","targetValue":2.5,"intervalDays":-1})"},
      {"habit update with a target that is not a number",
       [] {
         UpdateHabitRequest r;
         r.habit.encrypted_content = "c";
         r.habit.goal_type = "Limit";
         r.habit.goal_comparison = "AtMost";
         // JSON has no way to write NaN, so the value becomes null. The key stays, unlike that of
         // an unset target, which is left out.
         r.habit.target_value = std::numeric_limits<double>::quiet_NaN();
         return json_body_update_habit_request(r);
       },
       R"({"encryptedContent":"c","cadence":"Daily","targetCompletionsPerWeek":7,"goalType":"Limit",)"
       R"("goalComparison":"AtMost","targetValue":null})"},
      {"category update has no id",
       [] {
         // An update names its category in the path, so the id is left unset here and has no key.
         return json_body_write_habit_category_request({"red", 2, "c", std::nullopt});
       },
       R"({"colorToken":"red","sortOrder":2,"encryptedContent":"c"})"},
      {"category create",
       [] {
         // With colour and sort order unset only two keys remain, and the id comes after the
         // content although it is first in the habit bodies.
         return json_body_write_habit_category_request({std::nullopt, std::nullopt, "c", "k"});
       },
       R"({"encryptedContent":"c","id":"k"})"},
      {"check-in",
       [] {
         // An empty list of checked items is written as [], which differs from leaving the list
         // unset. The id again comes last.
         return json_body_write_check_in_request(
             {"Partial", 1.25, 15, std::vector<std::string>{}, "note", "ci"});
       },
       R"({"status":"Partial","value":1.25,"durationMinutes":15,"checklistItemIds":[],"encryptedContent":"note",)"
       R"("id":"ci"})"},
  });
}

}  // namespace
}  // namespace korvella::endpoints
