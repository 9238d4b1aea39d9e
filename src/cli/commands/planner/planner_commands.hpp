#pragma once

#include "base/cli_error.hpp"
#include "cli/command_spec.hpp"
#include "cli/commands/planner/planner_args.hpp"

namespace korvella::cli {

struct GlobalArgs;

// The top-level groups, each with its subcommands in help order:
// `category` list, add, set, archive, unarchive;
// `habit` list, add, set, archive, unarchive, rm;
// `calendar` list, add, move, rm and the group `manage` (list, add, set,
// archive, unarchive, rm);
// `checkin` log, clear;
// `planning` today.
CommandSpec define_category();
CommandSpec define_habit();
CommandSpec define_calendar();
CommandSpec define_checkin();
CommandSpec define_planning();

// A subcommand whose only argument is the positional id.
CommandSpec planner_id_command(std::string_view name, std::string_view about, std::string_view id_help,
                       CommandHandler handler);

// Listings and the planning summary.
ExitResult run_category_list(const GlobalArgs& globals, const CategoryListArgs& args);
ExitResult run_habit_list(const GlobalArgs& globals, const HabitListArgs& args);
ExitResult run_calendar_list(const GlobalArgs& globals, const CalendarListArgs& args);
ExitResult run_calendar_manage_list(const GlobalArgs& globals, const CalendarManageListArgs& args);
ExitResult run_planning_today(const GlobalArgs& globals, const PlanningTodayArgs& args);

ExitResult run_category_add(const GlobalArgs& globals, const CategoryWriteArgs& args);
ExitResult run_category_set(const GlobalArgs& globals, const CategorySetArgs& args);
ExitResult run_category_archive(const GlobalArgs& globals, const PlannerIdArgs& args);
ExitResult run_category_unarchive(const GlobalArgs& globals, const PlannerIdArgs& args);

ExitResult run_habit_add(const GlobalArgs& globals, const HabitWriteArgs& args);
ExitResult run_habit_set(const GlobalArgs& globals, const HabitSetArgs& args);
ExitResult run_habit_archive(const GlobalArgs& globals, const PlannerIdArgs& args);
ExitResult run_habit_unarchive(const GlobalArgs& globals, const PlannerIdArgs& args);
ExitResult run_habit_rm(const GlobalArgs& globals, const PlannerIdArgs& args);

ExitResult run_checkin_log(const GlobalArgs& globals, const CheckinLogArgs& args);
ExitResult run_checkin_clear(const GlobalArgs& globals, const CheckinClearArgs& args);

ExitResult run_calendar_add(const GlobalArgs& globals, const CalendarAddArgs& args);
ExitResult run_calendar_move(const GlobalArgs& globals, const CalendarMoveArgs& args);
ExitResult run_calendar_rm(const GlobalArgs& globals, const CalendarRmArgs& args);

ExitResult run_calendar_manage_add(const GlobalArgs& globals, const CalendarManageWriteArgs& args);
ExitResult run_calendar_manage_set(const GlobalArgs& globals, const CalendarManageSetArgs& args);
ExitResult run_calendar_manage_archive(const GlobalArgs& globals, const PlannerIdArgs& args);
ExitResult run_calendar_manage_unarchive(const GlobalArgs& globals, const PlannerIdArgs& args);
ExitResult run_calendar_manage_rm(const GlobalArgs& globals, const PlannerIdArgs& args);

}  // namespace korvella::cli
