/*
 * Exposes habit tracking as a set of MCP tools: listing, creating, changing, archiving and
 * deleting habits, the same without deletion for their categories, and logging or clearing
 * check-ins. A call's JSON arguments are described by a record_table overload and arrive in a
 * handler as a plain struct, which the handler reshapes into a core::habits input. It then locks
 * the server's session, makes one core::habits call with it and turns the outcome into a
 * ToolResult. Handlers keep no state of their own; the session and its data key are what they
 * share. habit_tools() at the end is the one entry point and ties tool names to handlers.
 */
#include "core/habits/habits.hpp"

#include <nlohmann/json.hpp>

#include "core/habits/check_ins.hpp"
#include "core/habits/habit_categories.hpp"
#include "core/habits/habit_listings.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/confirm_text.hpp"

// Habits, habit categories and check-ins. Names, descriptions, units, icon
// keys, checklist texts and notes are sealed here under the account data key;
// everything else is plaintext the service schedules and counts by. The words
// (cadence, goal, status, ...) and dates go to the service unchecked.

namespace korvella::mcp::tools {
namespace {

// ---- argument records ----

struct ListHabitsArgs {
  // Handed on as received: an absent value stays nullopt in the query, so the current week is not
  // worked out in this handler.
  std::optional<std::string> week_start;
  // Absent and an explicit false mean the same, because list_habits collapses both with
  // value_or(false).
  std::optional<bool> include_archived;
};
// Overload chosen by the Tag type, one per argument struct. The result is a reference, so the
// table and the field array it is built from need static storage; as ordinary locals they would
// dangle once the function returns.
const json::RecordTable& record_table(json::Tag<ListHabitsArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&ListHabitsArgs::week_start>("week_start", "Week start (`yyyy-MM-dd`). Defaults to the current week."),
      arg<&ListHabitsArgs::include_archived>("include_archived",
                                             "Also return archived habits (`isActive: false`). Default false."),
  };
  static constexpr json::RecordTable table{"ListHabitsArgs", fields, "Arguments for `list_habits`."};
  return table;
}

// Only name is mandatory. There is no confirm member, so this tool has no preview step and a call
// takes effect at once. SecretString marks the members that get sealed; the std::string and number
// members travel as readable metadata. Keep that split when adding a member, since the type is
// what tells the two apart here.
struct CreateHabitArgs {
  SecretString name;
  std::optional<SecretString> description;
  std::optional<SecretString> unit;
  std::optional<std::string> category_id;
  std::optional<std::string> cadence;
  // The default of 7 named in the field text is not filled in here; an absent value goes on as
  // nullopt.
  std::optional<std::int32_t> target_completions_per_week;
  std::optional<std::string> goal_type;
  std::optional<std::string> goal_comparison;
  std::optional<double> target_value;
  std::optional<std::string> schedule_type;
  // One bit per weekday, doubling from Sunday = 1: Monday 2, Tuesday 4, Wednesday 8, Thursday 16,
  // Friday 32, Saturday 64. Monday, Wednesday and Friday give 2 + 8 + 32 = 42, and all seven days
  // give 127. The range is not checked in this handler.
  std::optional<std::int32_t> scheduled_days_mask;
  std::optional<std::int32_t> interval_days;
  // Bare texts without ids, because no item exists yet. Updates use ChecklistItemArg instead,
  // where an id can point at a stored item.
  std::optional<std::vector<SecretString>> checklist_items;
};
const json::RecordTable& record_table(json::Tag<CreateHabitArgs>) {
  using A = CreateHabitArgs;
  static constexpr json::FieldSpec fields[] = {
      arg<&A::name>("name", "Habit name (sealed locally)."),
      arg<&A::description>("description", "Optional description (sealed locally)."),
      arg<&A::unit>("unit", "Optional unit label for Quantity/Duration goals (e.g. \"km\", \"pages\")."),
      arg<&A::category_id>("category_id", "Habit category id (the category name stays canonical on the category)."),
      arg<&A::cadence>("cadence", "Cadence: `Daily` | `WeeklyTarget` (default `Daily`)."),
      arg<&A::target_completions_per_week>("target_completions_per_week", "Target completions per week (default 7)."),
      arg<&A::goal_type>("goal_type", "Goal type: `Completion` | `Quantity` | `Duration` | `Limit` | `Checklist`."),
      arg<&A::goal_comparison>("goal_comparison", "Goal comparison: `AtLeast` | `AtMost` | `Exactly` | `AnyValue`."),
      arg<&A::target_value>("target_value", "Target numeric value for Quantity/Duration/Limit goals."),
      arg<&A::schedule_type>(
          "schedule_type",
          "Schedule type: `Daily` | `WeeklyTarget` | `SpecificDays` | `EveryXDays` | `MonthlyTarget`."),
      arg<&A::scheduled_days_mask>("scheduled_days_mask", "Day bitmask for `SpecificDays` (Sun=1 \u2026 Sat=64)."),
      arg<&A::interval_days>("interval_days", "Interval in days for `EveryXDays`."),
      arg<&A::checklist_items>("checklist_items",
                               "Optional checklist item texts (each sealed locally) for `Checklist` goals."),
  };
  static constexpr json::RecordTable table{"CreateHabitArgs", fields, "Arguments for `create_habit`."};
  return table;
}

// The id decides what an entry means. With stored items A and B, sending {id: A, text: "x"} and
// {text: "y"} renames A, appends a new item y and leaves B out of the replaced list.
struct ChecklistItemArg {
  std::optional<std::string> id;
  SecretString text;
};
const json::RecordTable& record_table(json::Tag<ChecklistItemArg>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&ChecklistItemArg::id>("id", ""),
      arg<&ChecklistItemArg::text>("text", "The checklist item text (sealed locally)."),
  };
  static constexpr json::RecordTable table{
      "ChecklistItemArg", fields,
      "One checklist item in `update_habit`: pass `id` to keep/rename an existing\nitem, omit `id` to append a new "
      "one."};
  return table;
}

// Every member but id is optional so that absence can mean "keep the stored value". The metadata
// members need the same names as in CreateHabitArgs, because metadata_of() reads both structs
// through one template.
struct UpdateHabitArgs {
  std::string id;
  std::optional<SecretString> name;
  std::optional<SecretString> description;
  std::optional<SecretString> unit;
  std::optional<std::string> category_id;
  std::optional<std::string> cadence;
  std::optional<std::int32_t> target_completions_per_week;
  std::optional<std::string> goal_type;
  std::optional<std::string> goal_comparison;
  std::optional<double> target_value;
  std::optional<std::string> schedule_type;
  std::optional<std::int32_t> scheduled_days_mask;
  std::optional<std::int32_t> interval_days;
  std::optional<std::vector<ChecklistItemArg>> checklist_items;
  // Absent counts as false, so a caller who forgets it gets a preview and no change.
  std::optional<bool> confirm;
};
// Several descriptions are empty strings; the wording for those arguments is found in the
// create_habit table. The names are the JSON keys callers send, so renaming one breaks existing
// callers even though the C++ member stays the same.
const json::RecordTable& record_table(json::Tag<UpdateHabitArgs>) {
  using A = UpdateHabitArgs;
  static constexpr json::FieldSpec fields[] = {
      arg<&A::id>("id", "The habit id."),
      arg<&A::name>("name", ""),
      arg<&A::description>("description", ""),
      arg<&A::unit>("unit", ""),
      arg<&A::category_id>("category_id", ""),
      arg<&A::cadence>("cadence", ""),
      arg<&A::target_completions_per_week>("target_completions_per_week", ""),
      arg<&A::goal_type>("goal_type", ""),
      arg<&A::goal_comparison>("goal_comparison", ""),
      arg<&A::target_value>("target_value", ""),
      arg<&A::schedule_type>("schedule_type", ""),
      arg<&A::scheduled_days_mask>("scheduled_days_mask", ""),
      arg<&A::interval_days>("interval_days", ""),
      // Absent and null keep the checklist; an empty list empties it.
      json::field<&A::checklist_items>(
          "checklist_items", json::Presence::defaulted,
          "Replace the checklist with these items; omit to leave the checklist unchanged."),
      arg<&A::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"UpdateHabitArgs", fields,
                                           "Arguments for `update_habit`. Unspecified fields keep their current "
                                           "value."};
  return table;
}

// Shared by archive_habit, unarchive_habit and delete_habit. A member added here shows up in the
// arguments of all three tools.
struct HabitActionArgs {
  std::string id;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<HabitActionArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&HabitActionArgs::id>("id", "The habit id."),
      arg<&HabitActionArgs::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"HabitActionArgs", fields,
                                           "Arguments for `archive_habit` / `unarchive_habit` / `delete_habit`."};
  return table;
}

// The icon key is a SecretString like the name, while colour and order are readable metadata. The
// `shapes` default is not applied in this handler, which passes an absent icon on as nullopt.
struct CreateHabitCategoryArgs {
  SecretString name;
  std::optional<SecretString> icon_key;
  std::optional<std::string> color_token;
  std::optional<std::int32_t> sort_order;
};
const json::RecordTable& record_table(json::Tag<CreateHabitCategoryArgs>) {
  using A = CreateHabitCategoryArgs;
  static constexpr json::FieldSpec fields[] = {
      arg<&A::name>("name", "Category name (sealed locally)."),
      arg<&A::icon_key>("icon_key", "Icon key (sealed with the name; defaults to `shapes`)."),
      arg<&A::color_token>("color_token", "Color token (plaintext metadata, e.g. `red`)."),
      arg<&A::sort_order>("sort_order", "Sort order (plaintext metadata)."),
  };
  static constexpr json::RecordTable table{"CreateHabitCategoryArgs", fields,
                                           "Arguments for `create_habit_category`."};
  return table;
}

// Same members as the create arguments, but with name optional too, plus the id to look up and the
// confirm flag.
struct UpdateHabitCategoryArgs {
  std::string id;
  std::optional<SecretString> name;
  std::optional<SecretString> icon_key;
  std::optional<std::string> color_token;
  std::optional<std::int32_t> sort_order;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<UpdateHabitCategoryArgs>) {
  using A = UpdateHabitCategoryArgs;
  static constexpr json::FieldSpec fields[] = {
      arg<&A::id>("id", "The category id."),
      arg<&A::name>("name", ""),
      arg<&A::icon_key>("icon_key", ""),
      arg<&A::color_token>("color_token", ""),
      arg<&A::sort_order>("sort_order", ""),
      arg<&A::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{
      "UpdateHabitCategoryArgs", fields,
      "Arguments for `update_habit_category`. Unspecified fields keep their value."};
  return table;
}

// Serves both archive_habit_category and unarchive_habit_category, which need nothing beyond an id
// and the flag.
struct CategoryActionArgs {
  std::string id;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<CategoryActionArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&CategoryActionArgs::id>("id", "The category id."),
      arg<&CategoryActionArgs::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"CategoryActionArgs", fields, "Arguments for `archive_habit_category`."};
  return table;
}

// A check-in is addressed by habit and day, not by an id of its own, which is why those two
// members are mandatory. The measured members are independent optionals: nothing here checks that
// value, duration_minutes or checklist_item_ids suits the habit's goal type.
struct LogCheckInArgs {
  std::string habit_id;
  std::string date;
  std::optional<std::string> status;
  std::optional<double> value;
  std::optional<std::int32_t> duration_minutes;
  // Ids of checklist items, not their texts, so they are ordinary strings and not SecretString.
  std::optional<std::vector<std::string>> checklist_item_ids;
  std::optional<SecretString> note;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<LogCheckInArgs>) {
  using A = LogCheckInArgs;
  static constexpr json::FieldSpec fields[] = {
      arg<&A::habit_id>("habit_id", "The habit id."),
      arg<&A::date>("date", "The day, `yyyy-MM-dd`."),
      arg<&A::status>("status", "Status: `Complete` | `Partial` | `Missed` (default `Complete`)."),
      arg<&A::value>("value", "Measured value for Quantity/Duration goals."),
      arg<&A::duration_minutes>("duration_minutes", "Duration in minutes (Duration goals)."),
      arg<&A::checklist_item_ids>("checklist_item_ids", "Completed checklist item ids (Checklist goals)."),
      arg<&A::note>("note", "Optional note (sealed locally; a blank note is sealed as `{note:null}`)."),
      arg<&A::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"LogCheckInArgs", fields, "Arguments for `log_habit_check_in`."};
  return table;
}

// Habit and day together pick the check-in to remove, matching how log_habit_check_in addresses
// it.
struct ClearCheckInArgs {
  std::string habit_id;
  std::string date;
  std::optional<bool> confirm;
};
// The confirm argument has its own wording because this is a deletion, so an edit to
// k_confirm_text does not reach this tool.
const json::RecordTable& record_table(json::Tag<ClearCheckInArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&ClearCheckInArgs::habit_id>("habit_id", "The habit id."),
      arg<&ClearCheckInArgs::date>("date", "The day, `yyyy-MM-dd`."),
      arg<&ClearCheckInArgs::confirm>("confirm", "Apply the deletion (default false \u2192 dry-run preview)."),
  };
  static constexpr json::RecordTable table{"ClearCheckInArgs", fields, "Arguments for `clear_habit_check_in`."};
  return table;
}

// ---- handlers ----

core::habits::HabitMetadata metadata_of(const auto& args) {
  // One template serves create and update, so the two cannot drift apart in how metadata is
  // mapped. Absent members stay nullopt: with only cadence given, the other eight are empty, which
  // an update reads as "keep". A new metadata member must be added here as well as to both
  // argument structs; a designated initializer left out compiles and silently drops the argument.
  return core::habits::HabitMetadata{
      .category_id = args.category_id,
      .cadence = args.cadence,
      .target_completions_per_week = args.target_completions_per_week,
      .goal_type = args.goal_type,
      .goal_comparison = args.goal_comparison,
      .target_value = args.target_value,
      .schedule_type = args.schedule_type,
      .scheduled_days_mask = args.scheduled_days_mask,
      .interval_days = args.interval_days,
  };
}

// Fetches under the session lock and decrypts after releasing it, so that opening a long list of
// habits does not hold up other calls.
ToolResult list_habits(McpServer& server, ListHabitsArgs args) {
  const core::habits::HabitListQuery query{.week_start = args.week_start,
                                           .include_archived = args.include_archived.value_or(false)};
  // Declared outside the lambda because habit_views() needs the key after the session is gone. It
  // is filled under the same lock as the fetch, so key and records come from the same session
  // state.
  SecretBytes dek;
  Result<std::vector<records::Habit>> habits = [&] {
    // Scoped to the lambda: the lock ends when the lambda returns, after the result has been
    // produced. Moving this line out to the function body would keep the session locked through
    // decryption as well.
    auto session = server.lock_session();
    dek = session->dek;
    return core::habits::fetch_habits(*session, query);
  }();
  // Must come before *habits is read, since a failed Result holds an error and no list.
  if (!habits) return tool_failure("list_habits", habits.error());
  std::vector<nlohmann::json> views = core::habits::habit_views(*habits, dek, false);
  // Read before views is moved into the result; afterwards its size can no longer be relied on.
  const std::size_t count = views.size();
  return json_tool_result({{"count", count}, {"habits", std::move(views)}});
}

// Applies immediately, as the arguments carry no confirm flag. The input is assembled before
// locking to keep the locked stretch short.
ToolResult create_habit(McpServer& server, CreateHabitArgs args) {
  // metadata_of(args) runs after some members of args were moved from. That is fine because it
  // reads only the metadata members, which are not moved here.
  const core::habits::NewHabit habit{
      .name = std::move(args.name),
      .description = std::move(args.description),
      .unit = std::move(args.unit),
      .metadata = metadata_of(args),
      .checklist_items = std::move(args.checklist_items),
  };
  // Held until return, because the core call uses both the session and the key inside it. Unlike
  // the list handlers, sealing and the service call therefore happen under the lock.
  auto session = server.lock_session();
  return outcome_or_failure("create_habit", core::habits::create_habit(*session, session->dek, habit));
}

// Builds a set of changes in which nullopt means "leave alone", then lets the core call preview or
// apply it depending on confirm.
ToolResult update_habit(McpServer& server, UpdateHabitArgs args) {
  core::habits::HabitChanges changes{
      .name = std::move(args.name),
      .description = std::move(args.description),
      .unit = std::move(args.unit),
      .metadata = metadata_of(args),
      .checklist_items = std::nullopt,
  };
  // Tests whether the argument was given, not whether it has entries. Absent leaves nullopt and
  // the checklist stays; [] creates an empty list, the loop runs zero times and the checklist is
  // emptied. Testing for emptiness instead would make clearing a checklist impossible.
  if (args.checklist_items) {
    std::vector<core::habits::ChecklistItemInput>& items = changes.checklist_items.emplace();
    // The reference is non-const so id and text can be moved out, which avoids another copy of the
    // secret text. Entries keep the caller's order, and args.checklist_items must not be read
    // after this loop.
    for (ChecklistItemArg& item : *args.checklist_items)
      items.push_back({.id = std::move(item.id), .text = std::move(item.text)});
  }
  auto session = server.lock_session();
  return outcome_or_failure("update_habit", core::habits::update_habit(*session, session->dek, args.id, changes,
                                                                       args.confirm.value_or(false)));
}

// Takes the data key along with the id, and changes nothing unless confirm is true.
ToolResult archive_habit(McpServer& server, HabitActionArgs args) {
  auto session = server.lock_session();
  return outcome_or_failure("archive_habit", core::habits::archive_habit(*session, session->dek, args.id,
                                                                         args.confirm.value_or(false)));
}

// Counterpart of archive_habit with the same arguments and the same preview rule.
ToolResult unarchive_habit(McpServer& server, HabitActionArgs args) {
  auto session = server.lock_session();
  return outcome_or_failure("unarchive_habit", core::habits::unarchive_habit(*session, session->dek, args.id,
                                                                             args.confirm.value_or(false)));
}

// Unlike the archive pair, the core call is given no separate key argument. The change is
// permanent, so the value_or(false) default matters most here.
ToolResult delete_habit(McpServer& server, HabitActionArgs args) {
  auto session = server.lock_session();
  return outcome_or_failure("delete_habit",
                            core::habits::delete_habit(*session, args.id, args.confirm.value_or(false)));
}

// Takes no argument struct, since there is nothing to filter by. Locking follows list_habits: key
// and records are taken together, and names are opened after the lock is released.
ToolResult list_habit_categories(McpServer& server) {
  SecretBytes dek;
  Result<std::vector<records::HabitCategory>> categories = [&] {
    auto session = server.lock_session();
    dek = session->dek;
    return core::habits::fetch_habit_categories(*session);
  }();
  if (!categories) return tool_failure("list_habit_categories", categories.error());
  std::vector<nlohmann::json> views = core::habits::habit_category_views(*categories, dek, false);
  // Has to be a separate variable: the result below lists categories before count, so calling
  // views.size() in its place would read a vector that had already been moved from.
  const std::size_t count = views.size();
  return json_tool_result({{"categories", std::move(views)}, {"count", count}});
}

// Like create_habit, runs without a preview.
ToolResult create_habit_category(McpServer& server, CreateHabitCategoryArgs args) {
  const core::habits::NewHabitCategory category{
      .name = std::move(args.name),
      .icon_key = std::move(args.icon_key),
      .color_token = std::move(args.color_token),
      .sort_order = args.sort_order,
  };
  auto session = server.lock_session();
  return outcome_or_failure("create_habit_category",
                            core::habits::create_habit_category(*session, session->dek, category));
}

ToolResult update_habit_category(McpServer& server, UpdateHabitCategoryArgs args) {
  // sort_order stays optional all the way, so an explicit 0 is a real new position while an absent
  // value keeps the old one. Replacing it with value_or(0) would reset the order on every rename.
  const core::habits::HabitCategoryChanges changes{
      .name = std::move(args.name),
      .icon_key = std::move(args.icon_key),
      .color_token = std::move(args.color_token),
      .sort_order = args.sort_order,
  };
  auto session = server.lock_session();
  return outcome_or_failure("update_habit_category",
                            core::habits::update_habit_category(*session, session->dek, args.id, changes,
                                                                args.confirm.value_or(false)));
}

ToolResult archive_habit_category(McpServer& server, CategoryActionArgs args) {
  auto session = server.lock_session();
  return outcome_or_failure("archive_habit_category",
                            core::habits::archive_habit_category(*session, session->dek, args.id,
                                                                 args.confirm.value_or(false)));
}

// Reuses CategoryActionArgs and mirrors archive_habit_category; only the core call and the
// reported tool name differ.
ToolResult unarchive_habit_category(McpServer& server, CategoryActionArgs args) {
  auto session = server.lock_session();
  return outcome_or_failure("unarchive_habit_category",
                            core::habits::unarchive_habit_category(*session, session->dek, args.id,
                                                                   args.confirm.value_or(false)));
}

// Passes status on as given, so the `Complete` default is not set here. A blank note is also
// forwarded untouched, which keeps it distinct from an absent one.
ToolResult log_habit_check_in(McpServer& server, LogCheckInArgs args) {
  const core::habits::CheckInInput check_in{
      .habit_id = std::move(args.habit_id),
      .date = std::move(args.date),
      .status = std::move(args.status),
      .value = args.value,
      .duration_minutes = args.duration_minutes,
      .checklist_item_ids = std::move(args.checklist_item_ids),
      .note = std::move(args.note),
  };
  auto session = server.lock_session();
  return outcome_or_failure("log_habit_check_in", core::habits::log_habit_check_in(*session, session->dek, check_in,
                                                                                   args.confirm.value_or(false)));
}

// Needs only habit and day, and passes no separate key argument to the core call.
ToolResult clear_habit_check_in(McpServer& server, ClearCheckInArgs args) {
  auto session = server.lock_session();
  return outcome_or_failure("clear_habit_check_in",
                            core::habits::clear_habit_check_in(*session, args.habit_id, args.date,
                                                               args.confirm.value_or(false)));
}

}  // namespace

// Each entry binds a handler at compile time through the template argument. The tool name is a
// separate literal from the one the handler gives to tool_failure or outcome_or_failure, so a
// rename has to change both or errors will report the old name.
std::span<const ToolDecl> habit_tools() {
  // Static because the returned span only points at this array and does not own it. A handler
  // missing from the list still compiles but is not offered by this function.
  static constexpr ToolDecl tools[] = {
      tool<&list_habits>(
          "list_habits",
          "List the user's active habits (names/descriptions decrypted locally) with this week's progress and "
          "streak. Optional week_start (yyyy-MM-dd) selects a different week; include_archived=true also returns "
          "archived habits (isActive: false)."),
      tool<&create_habit>(
          "create_habit",
          "Create a habit. Name/description/unit are sealed locally; the category name stays on the category, not "
          "in the habit blob. Optional checklist_items (texts) are sealed too. Returns the created habit with "
          "content decrypted locally."),
      tool<&update_habit>(
          "update_habit",
          "Update a habit. Unspecified fields keep their current value. Returns a dry-run preview unless "
          "confirm=true. Pass checklist_items to replace the checklist (omit to leave it unchanged)."),
      tool<&archive_habit>(
          "archive_habit",
          "Archive a habit: stops scheduling but keeps its history. Returns a dry-run preview unless confirm=true."),
      tool<&unarchive_habit>(
          "unarchive_habit",
          "Restore an archived habit: scheduling resumes and it reappears in lists; its history was never lost. "
          "Returns a dry-run preview unless confirm=true."),
      tool<&delete_habit>(
          "delete_habit",
          "Permanently delete a habit and its check-ins. Returns a dry-run preview unless confirm=true."),
      tool<&list_habit_categories>("list_habit_categories",
                                   "List the user's habit categories (names decrypted locally)."),
      tool<&create_habit_category>(
          "create_habit_category",
          "Create a habit category. Name + icon are sealed locally; color_token and sort_order are plaintext "
          "metadata. Returns the created category with its name decrypted locally."),
      tool<&update_habit_category>(
          "update_habit_category",
          "Update a habit category's name/icon/color/order. Unspecified fields keep their current value. Returns a "
          "dry-run preview unless confirm=true."),
      tool<&archive_habit_category>(
          "archive_habit_category",
          "Archive a habit category. Returns a dry-run preview unless confirm=true."),
      tool<&unarchive_habit_category>(
          "unarchive_habit_category",
          "Restore an archived habit category so it can be assigned again. Habits were detached when it was "
          "archived and stay where they are. Returns a dry-run preview unless confirm=true."),
      tool<&log_habit_check_in>(
          "log_habit_check_in",
          "Log a habit check-in for a date (yyyy-MM-dd). Reuses the existing check-in for that date if present, "
          "else creates one. The optional note is sealed locally (a blank note is sealed as {note:null} so the "
          "server can't tell whether a note exists). Returns a dry-run preview unless confirm=true."),
      tool<&clear_habit_check_in>(
          "clear_habit_check_in",
          "Clear a habit check-in for a date (yyyy-MM-dd). Returns a dry-run preview unless confirm=true."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
