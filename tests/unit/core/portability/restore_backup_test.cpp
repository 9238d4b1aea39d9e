/*
 * Turns a ciphertext backup into the ordered create requests that restore it. restore_rows gives a
 * path and a body for each record, and count_restore_rows tells beforehand how many there will be,
 * so the two must agree even on odd input. Bodies are built from a fixed choice of keys, not
 * copied whole. A habit that was inactive also carries its id, for archiving after the create.
 */
#include "core/portability/restore_backup.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace korvella::core::portability {
namespace {

using nlohmann::json;

TEST(RestoreRowsTest, BodiesCarryTheListedKeysWithoutNullsAndTheDerivedOnes) {
  const json document = {
      {"mode", "ciphertext"},
      {"labels", {{{"id", "l1"}, {"encryptedContent", "L"}, {"taskCount", 4}}}},
      {"projects",
       {{{"id", "p1"},
         {"encryptedContent", "P"},
         {"sections", {{{"id", "s1"}, {"encryptedContent", "S"}, {"x", 1}}}}},
        {{"id", "p2"}, {"encryptedContent", "Q"}, {"sections", json::array()}}}},
      {"categories", {{{"id", "c1"}, {"encryptedContent", "C"}, {"colorToken", nullptr}, {"sortOrder", 0}}}},
      {"habits",
       {{{"id", "h1"},
         {"encryptedContent", "H"},
         {"cadence", "Daily"},
         {"targetValue", nullptr},
         {"checklistItems", {{{"id", "i1"}, {"encryptedContent", "I"}}}},
         {"currentStreakDays", 3},
         {"isActive", true}},
        {{"id", "h2"}, {"encryptedContent", "G"}, {"isActive", false}}}},
      {"tasks",
       {{{"id", "t1"},
         {"encryptedContent", "T"},
         {"isCompleted", true},
         {"priority", "High"},
         {"isBlocked", false},
         {"labelDetails", {{{"id", "l1"}, {"encryptedContent", "L"}}, {{"name", "x"}}}}},
        {{"id", "t2"},
         {"encryptedContent", "U"},
         {"labelDetails", {{{"name", "no id"}}}},
         {"durationMinutes", 0}}}},
      {"calendar",
       {{"startsAt", "w"},
        {"blocks",
         {{{"id", "b1"},
           {"encryptedContent", "B"},
           {"calendarId", "c"},
           {"startsAt", "s"},
           {"endsAt", "e"}}}}}},
      {"calendars", {{{"id", "cal"}}}},
  };
  // One label, two projects, one category, two habits, two tasks and one block make 9. The entry
  // under "calendars" gives no row.
  EXPECT_EQ(count_restore_rows(document), 9u);
  // The order of the rows matters: labels come ahead of the tasks that name them in labelIds, and
  // categories ahead of habits.
  const auto rows = restore_rows(document);
  std::vector<std::pair<std::string_view, json>> got;
  for (const auto& row : rows) got.emplace_back(row.path, row.body);
  const std::vector<std::pair<std::string_view, json>> expected = {
      {"/api/labels/", {{"id", "l1"}, {"encryptedContent", "L"}}},
      {"/api/projects/",
       {{"id", "p1"},
        {"encryptedContent", "P"},
        {"encryptedSections", {{{"id", "s1"}, {"encryptedContent", "S"}}}}}},
      {"/api/projects/", {{"id", "p2"}, {"encryptedContent", "Q"}}},
      {"/api/habits/categories", {{"id", "c1"}, {"encryptedContent", "C"}, {"sortOrder", 0}}},
      {"/api/habits/",
       {{"id", "h1"},
        {"encryptedContent", "H"},
        {"cadence", "Daily"},
        {"encryptedChecklistItems", {{{"id", "i1"}, {"encryptedContent", "I"}}}}}},
      {"/api/habits/", {{"id", "h2"}, {"encryptedContent", "G"}}},
      // Completion and the blocked flag are not carried back; a label without an id adds nothing.
      {"/api/tasks/", {{"id", "t1"}, {"encryptedContent", "T"}, {"priority", "High"}, {"labelIds", {"l1"}}}},
      {"/api/tasks/", {{"id", "t2"}, {"encryptedContent", "U"}, {"durationMinutes", 0}}},
      {"/api/calendar/blocks",
       {{"id", "b1"},
        {"encryptedContent", "B"},
        {"startsAt", "s"},
        {"endsAt", "e"},
        {"allowSoftConflict", true}}},
  };
  // Null values are dropped but zeros stay, as with sortOrder 0 and durationMinutes 0. Sections
  // and checklist items move to keys with an "encrypted" prefix and lose unlisted keys such as
  // "x"; the empty sections of p2 add no key. Blocks lose calendarId and gain allowSoftConflict,
  // which the backup does not hold.
  EXPECT_EQ(got, expected);
  // Only the habit held as archived is archived again after its create.
  std::vector<std::optional<std::string>> archived;
  for (const auto& row : rows) archived.push_back(row.archive_habit_id);
  std::vector<std::optional<std::string>> only_h2(rows.size());
  // Index 5 is h2: one label, two projects, one category and h1 come before it. h1 is active and
  // stays without an archive id, like the rows that are not habits.
  only_h2[5] = "h2";
  EXPECT_EQ(archived, only_h2);
}

TEST(RestoreRowsTest, MissingOrOddListingsHoldNoRows) {
  // Text under "labels" and an array under "calendar" add nothing, since blocks are looked for
  // inside a calendar object. The two task elements count although neither is an object.
  const json odd = {{"labels", "x"}, {"tasks", {1, "not an object"}}, {"calendar", json::array({1})}};
  EXPECT_EQ(count_restore_rows(odd), 2u);
  const auto rows = restore_rows(odd);
  ASSERT_EQ(rows.size(), 2u);
  // An element that is not an object still gets a row, with an empty body, which keeps the row
  // count equal to the count told beforehand.
  EXPECT_EQ(rows[0].body, json::object());
  EXPECT_EQ(count_restore_rows(json::array()), 0u);
  // A block counts without an id or any other known key, because counting looks at the elements
  // and not at their content.
  EXPECT_EQ(count_restore_rows(json{{"calendar", {{"blocks", json::array({json{{"a", 1}}})}}}}), 1u);
}

}  // namespace
}  // namespace korvella::core::portability
