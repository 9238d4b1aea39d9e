/*
 * Answers the listing commands and the planning summary. The handlers share one path: open a
 * session, ask the core for JSON views, then hand them to a printer with the output flags taken
 * from the global options. For listings, print_list also receives a noun for the records and a
 * function that formats one row. No write gate is involved.
 */
#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "cli/commands/planner/planner_commands.hpp"
#include "cli/write_gate.hpp"
#include "cli/session_access.hpp"
#include "core/calendars/calendar_listings.hpp"
#include "core/habits/habit_listings.hpp"
#include "core/planning/planning_summary.hpp"
#include "core/view/detail_printers.hpp"
#include "core/view/listing_printer.hpp"
#include "core/view/row_formatters.hpp"

namespace korvella::cli {

// PlannerNameSort has a single value, so whether `--sort` was given is all the core needs to know.
// A second sort word would require passing the value itself.
ExitResult run_category_list(const GlobalArgs& globals, const CategoryListArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  // A reference into `opened`, which must therefore stay alive until the views have been fetched.
  session::Session& session = opened.session;
  TRY_ASSIGN(const std::vector<nlohmann::json> views,
             core::habits::list_habit_category_views(session, session.dek, args.sort.has_value()));
  return core::view::print_list(output_flags(globals), "category(ies)", views, &core::view::category_line);
}

ExitResult run_habit_list(const GlobalArgs& globals, const HabitListArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  // `week_start` is passed on empty when `--week` is missing; the current week is not worked out
  // here.
  const core::habits::HabitListQuery query{
      .week_start = args.week,
      .include_archived = args.include_archived,
      .sort_by_name = args.sort.has_value(),
  };
  TRY_ASSIGN(const std::vector<nlohmann::json> views, core::habits::list_habit_views(session, session.dek, query));
  return core::view::print_list(output_flags(globals), "habit(s)", views, &core::view::habit_line);
}

ExitResult run_calendar_list(const GlobalArgs& globals, const CalendarListArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  // Either end of the range may be empty, and both are forwarded as typed.
  const core::calendars::BlockListQuery query{
      .start = args.start,
      .end = args.end,
      .sort_by_title = args.sort.has_value(),
  };
  TRY_ASSIGN(const std::vector<nlohmann::json> views,
             core::calendars::list_calendar_block_views(session, session.dek, query));
  return core::view::print_list(output_flags(globals), "block(s)", views, &core::view::calendar_block_line);
}

ExitResult run_calendar_manage_list(const GlobalArgs& globals, const CalendarManageListArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  // The last two arguments are both bools, archived first and sorted second; swapping them would
  // still compile.
  TRY_ASSIGN(const std::vector<nlohmann::json> views,
             core::calendars::list_calendar_views(session, session.dek, args.include_archived,
                                                  args.sort.has_value()));
  return core::view::print_list(output_flags(globals), "calendar(s)", views, &core::view::calendar_line);
}

// The result is one JSON object and not a list, so it has its own printer. The session is passed
// without a separate key.
ExitResult run_planning_today(const GlobalArgs& globals, const PlanningTodayArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(const nlohmann::json summary, core::planning::get_planning_summary_view(opened.session, args.date));
  return core::view::print_planning_summary(output_flags(globals), summary);
}

}  // namespace korvella::cli
