/*
 * Builds the command descriptions for the `category`, `habit` and `checkin` groups, pairing the
 * argument list of a subcommand with the handler that runs it. An ArgSpec ties an option to a
 * member pointer of an argument record, so the record named in the specs must be the one the
 * handler takes. Options shared by add and set, or by log and clear, come from templates over the
 * record type, because those records are unrelated structs with like-named fields. Nothing is read
 * or written here: the functions only return descriptions by value, and the work happens when a
 * handler is called later.
 */
#include "cli/commands/planner/planner_commands.hpp"

namespace korvella::cli {
namespace {

// Static storage matters here, since choice_names returns a span over this table that outlives the
// call. A new enumerator in PlannerNameSort needs its row here to have a word on the command line.
constexpr ChoiceName<PlannerNameSort> k_name_sort[] = {{PlannerNameSort::name, "name"}};
constexpr ChoiceName<BlockTitleSort> k_title_sort[] = {{BlockTitleSort::title, "title"}};

// The metadata options of `category add` and `category set`.
template <class Args>
std::vector<ArgSpec> category_write_args() {
  // The pointers are taken from Args, so a record that lacks a `color` or `sort` field fails to
  // compile. Neither option is marked required; an omitted one leaves its optional field empty.
  return {
      {.id = "color", .field = &Args::color, .help = "Color token (e.g. red) \u2014 plaintext metadata",
       .value_name = "COLOR"},
      {.id = "sort", .field = &Args::sort, .help = "Sort order \u2014 plaintext metadata", .value_name = "N"},
  };
}

// The options shared by `habit add` and `habit set`. The words listed in the help texts are not
// checked here: all but `target`, which is a double, are stored as plain strings, so changing a
// word means changing only the help on this side.
template <class Args>
std::vector<ArgSpec> habit_write_args() {
  return {
      {.id = "category", .field = &Args::category, .help = "Habit category id", .value_name = "CATEGORY"},
      {.id = "cadence", .field = &Args::cadence, .help = "Cadence: Daily | WeeklyTarget", .value_name = "CADENCE"},
      {.id = "goal",
       .field = &Args::goal,
       .help = "Goal type: Completion | Quantity | Duration | Limit | Checklist",
       .value_name = "GOAL"},
      {.id = "schedule",
       .field = &Args::schedule,
       .help = "Schedule type: Daily | WeeklyTarget | SpecificDays | EveryXDays | MonthlyTarget",
       .value_name = "SCHEDULE"},
      {.id = "target",
       .field = &Args::target,
       .help = "Target numeric value (Quantity/Duration/Limit goals)",
       .value_name = "VALUE"},
  };
}

// Puts a required positional id in front of the given options, for example id, color, sort for
// `category set`. Args must be the record that `rest` was built for; ArgSpec does not name the
// record in its own type, so this signature does not catch a mix of two records.
template <class Args>
std::vector<ArgSpec> with_id(std::string_view help, std::vector<ArgSpec> rest) {
  std::vector<ArgSpec> args{
      {.id = "id", .field = &Args::id, .help = help, .positional = true, .required = true}};
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

// The habit and day pair that identifies a check-in, the same for log and clear. The date format
// appears in the help only; the field is a plain string and is not parsed here.
template <class Args>
std::vector<ArgSpec> habit_and_day_args() {
  return {
      {.id = "habit_id", .field = &Args::habit_id, .help = "The habit id", .value_name = "HABIT_ID",
       .positional = true, .required = true},
      {.id = "date", .field = &Args::date, .help = "The day, yyyy-MM-dd", .value_name = "DATE",
       .positional = true, .required = true},
  };
}

}  // namespace

// The parameter is unnamed because its value is not used: its type alone picks the overload, and
// with it the right table.
std::span<const ChoiceName<PlannerNameSort>> choice_names(PlannerNameSort) { return k_name_sort; }

// The spec binds PlannerIdArgs::id, so the handler passed in has to take PlannerIdArgs. The texts
// arrive as views; the callers in this file pass views of string literals, which stay valid for
// the whole run.
CommandSpec planner_id_command(std::string_view name, std::string_view about, std::string_view id_help,
                       CommandHandler handler) {
  return CommandSpec{
      .name = name,
      .about = about,
      .args = {{.id = "id", .field = &PlannerIdArgs::id, .help = id_help, .positional = true, .required = true}},
      .handler = std::move(handler),
  };
}
std::span<const ChoiceName<BlockTitleSort>> choice_names(BlockTitleSort) { return k_title_sort; }

// Subcommands are listed in the order the help shows them. `set` takes the same options as `add`
// with the id placed in front, but through its own record type.
CommandSpec define_category() {
  // The view is local, but the literal it points to has static storage, so the text remains valid
  // after the spec is returned.
  constexpr std::string_view id_help = "The category id";
  // `--sort` has two meanings in this group: on `list` it takes a word from k_name_sort, on `add`
  // and `set` it is an integer order stored with the category.
  return CommandSpec{
      .name = "category",
      .about = "Habit-category operations (list/add/set/archive)",
      .subcommands =
          {
              {.name = "list",
               .about = "List habit categories (names decrypted locally)",
               .args = {{.id = "sort",
                         .field = &CategoryListArgs::sort,
                         .help = "Sort locally after decrypting content",
                         .value_name = "FIELD"}},
               .handler = &run_category_list},
              {.name = "add",
               .about = "Create a habit category (name + icon from stdin or --content-file; --color/--sort flags)",
               .args = category_write_args<CategoryWriteArgs>(),
               .handler = &run_category_add},
              {.name = "set",
               .about = "Update a habit category (name/icon from stdin or --content-file; --color/--sort flags)",
               .args = with_id<CategorySetArgs>(id_help, category_write_args<CategorySetArgs>()),
               .handler = &run_category_set},
              planner_id_command("archive", "Archive a habit category (reversible)", id_help, &run_category_archive),
              planner_id_command("unarchive", "Restore an archived habit category", id_help, &run_category_unarchive),
          },
  };
}

// `rm` has the same one-id shape as `archive` and `unarchive`; the difference lies in its handler,
// which asks for a destructive gate.
CommandSpec define_habit() {
  constexpr std::string_view id_help = "The habit id";
  // On `list`, `include_archived` is bound to a bool and has no value name, since it is a switch,
  // while `week` stays empty when not given.
  return CommandSpec{
      .name = "habit",
      .about = "Habit operations (list/add/set/archive/rm)",
      .subcommands =
          {
              {.name = "list",
               .about = "List active habits with this week's progress",
               .args =
                   {
                       {.id = "week",
                        .field = &HabitListArgs::week,
                        .help = "Week start (yyyy-MM-dd). Defaults to the current week",
                        .value_name = "DATE"},
                       {.id = "include_archived",
                        .field = &HabitListArgs::include_archived,
                        .help = "Also list archived habits (marked isActive: false)"},
                       {.id = "sort",
                        .field = &HabitListArgs::sort,
                        .help = "Sort locally after decrypting content",
                        .value_name = "FIELD"},
                   },
               .handler = &run_habit_list},
              {.name = "add",
               .about = "Create a habit (name + description from stdin or --content-file; metadata via flags)",
               .args = habit_write_args<HabitWriteArgs>(),
               .handler = &run_habit_add},
              {.name = "set",
               .about = "Update a habit (name/description from stdin or --content-file; metadata via flags)",
               .args = with_id<HabitSetArgs>(id_help, habit_write_args<HabitSetArgs>()),
               .handler = &run_habit_set},
              planner_id_command("archive", "Archive a habit: stops scheduling, keeps history (reversible)", id_help,
                         &run_habit_archive),
              planner_id_command("unarchive", "Restore an archived habit: scheduling resumes, history intact", id_help,
                         &run_habit_unarchive),
              planner_id_command("rm", "Permanently delete a habit and its check-ins", id_help, &run_habit_rm),
          },
  };
}

CommandSpec define_checkin() {
  // Built in a named vector because `log` starts with the same two positionals as `clear` and then
  // adds options of its own.
  std::vector<ArgSpec> log_args = habit_and_day_args<CheckinLogArgs>();
  // `item` is bound to a vector, so repeated uses collect in one list; the other three are
  // optionals that hold a single value.
  log_args.insert(log_args.end(),
                  {
                      {.id = "status",
                       .field = &CheckinLogArgs::status,
                       .help = "Status: Complete | Partial | Missed",
                       .value_name = "STATUS"},
                      {.id = "value",
                       .field = &CheckinLogArgs::value,
                       .help = "Measured value (Quantity/Duration goals)",
                       .value_name = "VALUE"},
                      {.id = "duration",
                       .field = &CheckinLogArgs::duration,
                       .help = "Duration in minutes (Duration goals)",
                       .value_name = "MINUTES"},
                      {.id = "item",
                       .field = &CheckinLogArgs::item,
                       .help = "Completed checklist item id (repeatable)",
                       .value_name = "ITEM"},
                  });
  // The vector is moved into the spec and is not used afterwards.
  return CommandSpec{
      .name = "checkin",
      .about = "Habit check-in operations (log/clear)",
      .subcommands =
          {
              {.name = "log",
               .about = "Log (upsert) a check-in for a date (optional note from stdin or --content-file)",
               .args = std::move(log_args),
               .handler = &run_checkin_log},
              {.name = "clear",
               .about = "Clear a check-in for a date",
               .args = habit_and_day_args<CheckinClearArgs>(),
               .handler = &run_checkin_clear},
          },
  };
}

}  // namespace korvella::cli
