/*
 * Turns the service's habits and categories into JSON views in two steps: a fetch that needs the
 * session, then an opening that needs only the data key. The list functions run both steps and
 * return a failed fetch's error before anything is opened.
 */
#include "core/habits/habit_listings.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/text_matching.hpp"
#include "core/view/personal_views.hpp"
#include "endpoints/habits.hpp"
#include "session/token_session.hpp"

namespace korvella::core::habits {

void sort_views_by(std::vector<nlohmann::json>& views, std::string_view member) {
  // Only a negative comparison counts as less, which gives the strict order the sort needs and
  // leaves views that compare equal in the order they came.
  std::ranges::stable_sort(views, [member](const nlohmann::json& a, const nlohmann::json& b) {
    return compare_by_text_field(a, b, member) < 0;
  });
}

Result<std::vector<records::Habit>> fetch_habits(session::Session& session, const HabitListQuery& query) {
  session::TokenSessionOf tokens(session);
  // `week_start` is a view into the caller's text, which has to stay alive until the request
  // returns.
  return endpoints::list_habits(tokens, {.week_start = query.week_start, .include_archived = query.include_archived});
}

std::vector<nlohmann::json> habit_views(const std::vector<records::Habit>& habits, ByteView dek, bool sort_by_name) {
  std::vector<nlohmann::json> views;
  views.reserve(habits.size());
  for (const records::Habit& habit : habits) views.push_back(view::habit_view(habit, dek));
  // The sort works on the finished views because the name is sealed in the record and can be read
  // only once opened.
  if (sort_by_name) sort_views_by(views, "name");
  return views;
}

Result<std::vector<nlohmann::json>> list_habit_views(session::Session& session, ByteView dek,
                                                     const HabitListQuery& query) {
  TRY_ASSIGN(const std::vector<records::Habit> habits, fetch_habits(session, query));
  return habit_views(habits, dek, query.sort_by_name);
}

Result<std::vector<records::HabitCategory>> fetch_habit_categories(session::Session& session) {
  session::TokenSessionOf tokens(session);
  return endpoints::list_habit_categories(tokens);
}

std::vector<nlohmann::json> habit_category_views(const std::vector<records::HabitCategory>& categories,
                                                 ByteView dek, bool sort_by_name) {
  std::vector<nlohmann::json> views;
  views.reserve(categories.size());
  for (const records::HabitCategory& category : categories) views.push_back(view::habit_category_view(category, dek));
  // As with habits, sorting has to wait until the names are opened.
  if (sort_by_name) sort_views_by(views, "name");
  return views;
}

Result<std::vector<nlohmann::json>> list_habit_category_views(session::Session& session, ByteView dek,
                                                              bool sort_by_name) {
  TRY_ASSIGN(const std::vector<records::HabitCategory> categories, fetch_habit_categories(session));
  return habit_category_views(categories, dek, sort_by_name);
}

}  // namespace korvella::core::habits
