/*
 * Describes the habit, category and check-in calls as rows of expected method, path and body,
 * sends them through the shared table check, and registers them so that the test of every
 * operation can find them. The query of the habit list has optional parts, so a separate test
 * builds one row for each combination of options.
 */
#include "endpoints/habits.hpp"

#include <gtest/gtest.h>

#include "support/endpoint_harness.hpp"

namespace korvella::endpoints {
namespace {

using namespace testing;

// Expected paths need the encoded form of the id, whereas the calls receive the id through their
// second argument.
const std::string k_habit_id(k_encoded_row_id);

// The final false appears on the rows whose lambda ignores the id argument, namely the lists and
// the creates. Special::none and the body, or nullopt, have to be spelled out there only to reach
// that last field.
std::vector<EndpointRow> habit_rows() {
  // The requests are built once and captured by value in the lambdas below. The rows are called
  // after this function has returned, so a capture by reference would dangle.
  CreateHabitRequest create;
  create.id = "h";
  create.habit.encrypted_content = "c";
  UpdateHabitRequest update;
  update.habit.encrypted_content = "c";
  return {
      {"list_habits", record<std::vector<records::Habit>>([](auto& s, auto) { return list_habits(s); }),
       "GET", "/api/habits/?include=all", std::nullopt, Special::none, false},
      {"create_habit", record<records::Habit>([create](auto& s, auto) { return create_habit(s, create); }),
       "POST", "/api/habits/",
       R"({"id":"h","encryptedContent":"c","cadence":"Daily","targetCompletionsPerWeek":7,"goalType":"Completion",)"
       R"("goalComparison":"AtLeast"})",
       Special::none, false},
      {"update_habit",
       record<records::Habit>([update](auto& s, auto i) { return update_habit(s, i, update); }), "PUT",
       "/api/habits/" + k_habit_id,
       R"({"encryptedContent":"c","cadence":"Daily","targetCompletionsPerWeek":7,"goalType":"Completion",)"
       R"("goalComparison":"AtLeast"})"},
      {"archive_habit", record<records::Habit>([](auto& s, auto i) { return archive_habit(s, i); }), "POST",
       "/api/habits/" + k_habit_id + "/archive"},
      {"unarchive_habit", record<records::Habit>([](auto& s, auto i) { return unarchive_habit(s, i); }),
       "POST", "/api/habits/" + k_habit_id + "/unarchive"},
      {"delete_habit", nothing([](auto& s, auto i) { return delete_habit(s, i); }), "DELETE",
       "/api/habits/" + k_habit_id},
      {"list_habit_categories",
       record<std::vector<records::HabitCategory>>([](auto& s, auto) { return list_habit_categories(s); }),
       "GET", "/api/habits/categories", std::nullopt, Special::none, false},
      {"create_habit_category", record<records::HabitCategory>([](auto& s, auto) {
         // The fields are colour, sort order, content and id. The unset colour leaves no key, and
         // the id travels in the body because a create has none in its path.
         return create_habit_category(s, WriteHabitCategoryRequest{std::nullopt, 3, "c", "k"});
       }),
       "POST", "/api/habits/categories", R"({"sortOrder":3,"encryptedContent":"c","id":"k"})", Special::none,
       false},
      {"update_habit_category", record<records::HabitCategory>([](auto& s, auto i) {
         // Here the id is in the path, so the body holds only the colour and the content.
         return update_habit_category(s, i,
                                      WriteHabitCategoryRequest{"red", std::nullopt, "c", std::nullopt});
       }),
       "PUT", "/api/habits/categories/" + k_habit_id, R"({"colorToken":"red","encryptedContent":"c"})"},
      {"archive_habit_category",
       record<records::HabitCategory>([](auto& s, auto i) { return archive_habit_category(s, i); }), "POST",
       "/api/habits/categories/" + k_habit_id + "/archive"},
      {"unarchive_habit_category",
       record<records::HabitCategory>([](auto& s, auto i) { return unarchive_habit_category(s, i); }), "POST",
       "/api/habits/categories/" + k_habit_id + "/unarchive"},
      {"put_habit_check_in", record<records::CheckIn>([](auto& s, auto i) {
         // The date is part of the path and not of the body. A default request still sends its
         // status, "Complete", and nothing else.
         return put_habit_check_in(s, i, "2026-01-05", WriteCheckInRequest{});
       }),
       "PUT", "/api/habits/" + k_habit_id + "/check-ins/2026-01-05", R"({"status":"Complete"})"},
      {"delete_habit_check_in",
       nothing([](auto& s, auto i) { return delete_habit_check_in(s, i, "2026-01-05"); }), "DELETE",
       "/api/habits/" + k_habit_id + "/check-ins/2026-01-05"},
  };
}

// Initializing this constant registers the rows before the tests run; without it the
// every-operation test would report the habit calls as missing.
[[maybe_unused]] const bool k_habit_rows_registered = register_rows(&habit_rows);

TEST(HabitEndpoints, EveryOperationAsTheTableSays) {
  const auto rows = habit_rows();
  expect_endpoint_table(k_habit_endpoints, rows);
}

// The order of the query is fixed as weekStart, include, includeArchived. The middle part is
// always sent, and the other two only when set: a false includeArchived is left out instead of
// being written as false.
TEST(HabitEndpoints, TheListQueryKeepsItsOrder) {
  struct Case {
    HabitListOptions options;
    std::string target;
  };
  const Case cases[] = {
      {{}, "/api/habits/?include=all"},
      {{"2026-01-05", false}, "/api/habits/?weekStart=2026-01-05&include=all"},
      {{std::nullopt, true}, "/api/habits/?include=all&includeArchived=true"},
      {{"2026-01-05", true}, "/api/habits/?weekStart=2026-01-05&include=all&includeArchived=true"},
  };
  for (const auto& c : cases) {
    // Each case becomes a row of its own, named after its target so that a failure shows which one
    // it was. The lambda copies the options and ignores the id, which is why the row ends in
    // false.
    const EndpointRow row{c.target,
                          record<std::vector<records::Habit>>(
                              [options = c.options](auto& s, auto) { return list_habits(s, options); }),
                          "GET",
                          c.target,
                          std::nullopt,
                          Special::none,
                          false};
    // The span covers just this one row and must not outlive it. The check against the endpoint
    // table is left to the test above, since these names are paths and not operations.
    expect_requests(std::span(&row, 1));
  }
}

}  // namespace
}  // namespace korvella::endpoints
