/*
 * Builds the command trees for `calendar` and `planning` as plain data; nothing is parsed or run
 * here. A leaf ties argument ids to members of an argument struct through member pointers and
 * names the handler to call, so both must agree on the struct, as add_spec and run_calendar_add do
 * on CalendarAddArgs. define_calendar joins the specs built by the helpers above it with its own
 * list and rm, and manage_spec adds a second level such as `calendar manage set`.
 */
#include "cli/commands/planner/planner_commands.hpp"

namespace korvella::cli {
namespace {

// The flags that `manage add` and `manage set` share. Member pointers are tied to a struct, so the
// list is a template over it: Args must have color, sort, kind, hidden, visible and is_default, or
// the instantiation does not compile. A new flag added here appears on both commands and needs a
// member in both structs.
template <class Args>
std::vector<ArgSpec> manage_write_args() {
  // None of these is marked required, so leaving them all out is accepted. The clash of --hidden
  // and --visible is declared once, on hidden, by the id of the other argument; renaming the id
  // "visible" means changing that entry too.
  return {
      {.id = "color",
       .field = &Args::color,
       .help = "Colour token (e.g. crimson) \u2014 plaintext metadata",
       .value_name = "COLOR"},
      {.id = "sort", .field = &Args::sort, .help = "Sort order \u2014 plaintext metadata", .value_name = "N"},
      {.id = "kind",
       .field = &Args::kind,
       .help = "Calendar kind: Planning | Subscription | GoogleProjected (v1 uses Planning)",
       .value_name = "KIND"},
      {.id = "hidden",
       .field = &Args::hidden,
       .help = "Hide the calendar (its blocks are filtered out client-side). Mutually exclusive with --visible",
       .conflicts_with = {"visible"}},
      {.id = "visible", .field = &Args::visible, .help = "Make the calendar visible. Mutually exclusive with --hidden"},
      {.id = "default",
       .field = &Args::is_default,
       .help = "Make this the default (landing) calendar for new blocks"},
  };
}

// `set` is `add` plus a leading positional id, so both take their flags from manage_write_args,
// each with its own struct. The archive, unarchive and rm commands need nothing but an id and come
// from planner_id_command; their handlers take PlannerIdArgs.
CommandSpec manage_spec() {
  // A view of a string literal, which lives as long as the program, so the specs may keep it after
  // this function returns.
  constexpr std::string_view id_help = "The calendar id";
  // Built ahead of the return because a braced list cannot splice in another vector. The id goes
  // first, then the shared flags.
  std::vector<ArgSpec> set_args{{.id = "id",
                                 .field = &CalendarManageSetArgs::id,
                                 .help = id_help,
                                 .positional = true,
                                 .required = true}};
  // The temporary vector lives until the loop ends, so its elements can be moved out. With six
  // shared flags, set_args ends up holding seven specs.
  for (ArgSpec& arg : manage_write_args<CalendarManageSetArgs>()) set_args.push_back(std::move(arg));
  return CommandSpec{
      .name = "manage",
      .about = "Manage first-class calendars (list/add/set/archive/unarchive/rm)",
      .subcommands =
          {
              {.name = "list",
               .about = "List the user's calendars (names decrypted locally)",
               .args = {{.id = "include_archived",
                         .field = &CalendarManageListArgs::include_archived,
                         .help = "Also list archived calendars (marked isArchived: true)"},
                        {.id = "sort",
                         .field = &CalendarManageListArgs::sort,
                         .help = "Sort locally after decrypting the name",
                         .value_name = "FIELD"}},
               .handler = &run_calendar_manage_list},
              {.name = "add",
               .about = "Create a calendar (name from stdin or --content-file; --color/--sort/--kind flags)",
               .args = manage_write_args<CalendarManageWriteArgs>(),
               .handler = &run_calendar_manage_add},
              {.name = "set",
               .about = "Update a calendar (new name from stdin or --content-file; metadata via flags)",
               .args = std::move(set_args),
               .handler = &run_calendar_manage_set},
              planner_id_command("archive", "Archive a calendar: hides it; its blocks stay attached (reversible)",
                                 id_help, &run_calendar_manage_archive),
              planner_id_command("unarchive", "Restore an archived calendar", id_help,
                                 &run_calendar_manage_unarchive),
              planner_id_command("rm", "Delete a calendar; its blocks move to the default calendar", id_help,
                                 &run_calendar_manage_rm),
          },
  };
}

// Start and end are required but not checked as dates here; block_timing passes their text on
// unchanged. The title has no argument, since run_calendar_add reads it as content. --remind
// collects into a list, so `--remind 15 --remind 0` gives 15 and 0, and giving none is later
// turned into "not given" by given_reminders.
CommandSpec add_spec() {
  return CommandSpec{
      .name = "add",
      .about = "Create a calendar block (title from stdin or --content-file; --start/--end required)",
      .args =
          {
              {.id = "start", .field = &CalendarAddArgs::start, .help = "Start, ISO-8601", .value_name = "ISO",
               .required = true},
              {.id = "end", .field = &CalendarAddArgs::end, .help = "End, ISO-8601", .value_name = "ISO",
               .required = true},
              {.id = "task",
               .field = &CalendarAddArgs::task,
               .help = "Link this block to an existing task id",
               .value_name = "TASK"},
              {.id = "allow_soft_conflict",
               .field = &CalendarAddArgs::allow_soft_conflict,
               .help = "Accept a soft (informational) conflict instead of being rejected"},
              {.id = "recur",
               .field = &CalendarAddArgs::recur,
               .help = "Recurrence: Daily | Weekly | Monthly | Yearly",
               .value_name = "FREQ"},
              {.id = "location",
               .field = &CalendarAddArgs::location,
               .help = "Free-text location/place (sealed locally with the title)",
               .value_name = "TEXT"},
              {.id = "remind",
               .field = &CalendarAddArgs::remind,
               .help = "Reminder offset in minutes before the start (repeatable, e.g. --remind 15 --remind 0)",
               .value_name = "MIN"},
              {.id = "calendar",
               .field = &CalendarAddArgs::calendar,
               .help = "First-class Korvella calendar id to file the block under (defaults to the user's default "
                       "calendar). Plaintext metadata",
               .value_name = "CALENDAR"},
          },
      .handler = &run_calendar_add,
  };
}

// Differs from add by the positional id, --series, --scope and the extra None for --recur. Start,
// end and title are needed even to change just the linked task, because the update always carries
// them. The timing members must keep the names used in CalendarAddArgs, since block_timing reads
// both structs through one template. Leaving an option out does not mean the same everywhere: no
// --remind keeps the reminders, while no --location clears the location.
CommandSpec move_spec() {
  // The scope does more than travel with the update: run_calendar_move tests it to choose between
  // a gate that carries a question and the plain one.
  return CommandSpec{
      .name = "move",
      .about = "Move/resize/relink a block (title from stdin or --content-file; --start/--end required)",
      .args =
          {
              {.id = "id", .field = &CalendarMoveArgs::id, .help = "The block id", .positional = true,
               .required = true},
              {.id = "start", .field = &CalendarMoveArgs::start, .help = "New start, ISO-8601", .value_name = "ISO",
               .required = true},
              {.id = "end", .field = &CalendarMoveArgs::end, .help = "New end, ISO-8601", .value_name = "ISO",
               .required = true},
              {.id = "task",
               .field = &CalendarMoveArgs::task,
               .help = "Link this block to an existing task id",
               .value_name = "TASK"},
              {.id = "allow_soft_conflict",
               .field = &CalendarMoveArgs::allow_soft_conflict,
               .help = "Accept a soft (informational) conflict"},
              {.id = "series",
               .field = &CalendarMoveArgs::series,
               .help = "Recurrence series id (pass with --recur for a recurring block)",
               .value_name = "SERIES"},
              {.id = "recur",
               .field = &CalendarMoveArgs::recur,
               .help = "Recurrence: None | Daily | Weekly | Monthly | Yearly",
               .value_name = "FREQ"},
              {.id = "scope",
               .field = &CalendarMoveArgs::scope,
               .help = "Recurring edit scope: ThisOccurrence | ThisAndFollowing | EntireSeries",
               .value_name = "SCOPE"},
              {.id = "location",
               .field = &CalendarMoveArgs::location,
               .help = "Free-text location/place (sealed with the title; the update replaces the sealed content "
                       "\u2014 pass the listing's location to keep it, omit to clear)",
               .value_name = "TEXT"},
              {.id = "remind",
               .field = &CalendarMoveArgs::remind,
               .help = "Reminder offset in minutes before the start (repeatable). Omit to keep the block's "
                       "existing reminders",
               .value_name = "MIN"},
              {.id = "calendar",
               .field = &CalendarMoveArgs::calendar,
               .help = "Move the block to this first-class Korvella calendar id (omit to leave it where it is)",
               .value_name = "CALENDAR"},
          },
      .handler = &run_calendar_move,
  };
}

}  // namespace

// The root of the `calendar` tree has no handler of its own; the work hangs on its subcommands.
// The list window takes plain dates and both ends are optional, unlike the required ISO-8601 times
// of add and move. For rm, the scope goes to the delete and plays no part in the question, which
// run_calendar_rm prepares for any scope.
CommandSpec define_calendar() {
  return CommandSpec{
      .name = "calendar",
      .about = "Calendar operations (list/add/move/rm)",
      .subcommands =
          {
              {.name = "list",
               .about = "List calendar blocks in a window (titles decrypted locally)",
               .args =
                   {
                       {.id = "start",
                        .field = &CalendarListArgs::start,
                        .help = "Window start date (yyyy-MM-dd)",
                        .value_name = "DATE"},
                       {.id = "end",
                        .field = &CalendarListArgs::end,
                        .help = "Window end date (yyyy-MM-dd)",
                        .value_name = "DATE"},
                       {.id = "sort",
                        .field = &CalendarListArgs::sort,
                        .help = "Sort locally after decrypting content",
                        .value_name = "FIELD"},
                   },
               .handler = &run_calendar_list},
              add_spec(),
              move_spec(),
              {.name = "rm",
               .about = "Delete a calendar block",
               .args = {{.id = "id", .field = &CalendarRmArgs::id, .help = "The block id", .positional = true,
                         .required = true},
                        {.id = "scope",
                         .field = &CalendarRmArgs::scope,
                         .help = "Recurring delete scope: ThisOccurrence | ThisAndFollowing | EntireSeries",
                         .value_name = "SCOPE"}},
               .handler = &run_calendar_rm},
              manage_spec(),
          },
  };
}

// A group with the single subcommand `today`, which carries the handler; `planning` itself has
// none. --date is optional and no default is set in the spec, so filling in the current day is
// left to the code that receives PlanningTodayArgs.
CommandSpec define_planning() {
  return CommandSpec{
      .name = "planning",
      .about = "Daily + weekly planning summary",
      .subcommands = {{.name = "today",
                       .about = "Daily + weekly planning summary (plaintext counts)",
                       .args = {{.id = "date",
                                 .field = &PlanningTodayArgs::date,
                                 .help = "The day to summarize (yyyy-MM-dd). Defaults to today",
                                 .value_name = "DATE"}},
                       .handler = &run_planning_today}},
  };
}

}  // namespace korvella::cli
