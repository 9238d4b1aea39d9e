/*
 * Fetches the service's workload figures through a token session built around the caller's
 * session, then reshapes them into a JSON object with a daily and a weekly half. A failed fetch
 * returns its error before any JSON is built. The reshaping depends on the record alone, so it
 * also serves a caller that already holds a summary.
 */
#include "core/planning/planning_summary.hpp"

#include <nlohmann/json.hpp>

#include "endpoints/account.hpp"
#include "session/token_session.hpp"

namespace korvella::core::planning {
namespace {

// The figures a day and a week share.
nlohmann::json shared_figures(const records::PlanningFigures& figures) {
  return {
      {"activeHabits", figures.active_habit_count},
      {"busyMinutes", figures.busy_minutes},
      {"calendarBlocks", figures.calendar_block_count},
      {"completedHabits", figures.completed_habit_count},
      {"completedTasks", figures.completed_task_count},
      {"openTasks", figures.open_task_count},
      {"pressure", figures.pressure},
  };
}

}  // namespace

nlohmann::json planning_summary_view(const records::PlanningSummary& summary) {
  // Both halves start from the shared figures and then gain keys of their own. nlohmann's default
  // object sorts its keys, so the order of these assignments does not show in the output.
  nlohmann::json daily = shared_figures(summary.daily);
  daily["date"] = summary.daily.date;
  daily["highPriorityOpenTasks"] = summary.daily.high_priority_open_task_count;
  nlohmann::json weekly = shared_figures(summary.weekly);
  weekly["weekStart"] = summary.weekly.week_start;
  weekly["weekEnd"] = summary.weekly.week_end;
  return {{"daily", std::move(daily)}, {"weekly", std::move(weekly)}};
}

Result<records::PlanningSummary> fetch_planning_summary(session::Session& session,
                                                        std::optional<std::string_view> date) {
  session::TokenSessionOf tokens(session);
  return endpoints::get_planning_summary(tokens, date);
}

Result<nlohmann::json> get_planning_summary_view(session::Session& session, std::optional<std::string_view> date) {
  TRY_ASSIGN(const records::PlanningSummary summary, fetch_planning_summary(session, date));
  return planning_summary_view(summary);
}

}  // namespace korvella::core::planning
