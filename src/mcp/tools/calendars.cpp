/*
 * Reads and changes calendar blocks and calendars, and fetches the planning summary, each as a
 * tool. A handler reshapes its argument record into the matching core type, locks the session, and
 * lets the core function do the sealing and the request. The two listings copy the data key under
 * the lock and open the fetched records after it is released, while the writes hold the lock until
 * their answer is built. Updates, deletions and archiving pass on a confirm flag that counts as
 * false when absent; the two create tools have no such flag and act at once.
 */
#include "core/calendars/calendars.hpp"

#include <nlohmann/json.hpp>

#include "core/calendars/calendar_blocks.hpp"
#include "core/calendars/calendar_listings.hpp"
#include "core/planning/planning_summary.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/confirm_text.hpp"

// Calendars, calendar blocks and the planning summary. Block titles,
// locations and descriptions and calendar names are sealed here under the
// account data key; times, recurrence words and dates go to the service as
// the host wrote them, for the service to judge.

namespace korvella::mcp::tools {
namespace {

// ---- argument records ----

struct WindowArgs {
  // Either end may be missing. The gap is handed on as it is, and the answer reports the window
  // that was really used.
  std::optional<std::string> start;
  std::optional<std::string> end;
};
// Each entry ties an argument name to a member at compile time, so renaming a member breaks the
// build here, while the quoted name is what the host writes and can change only with its callers.
const json::RecordTable& record_table(json::Tag<WindowArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&WindowArgs::start>("start", "Window start date (`yyyy-MM-dd`)."),
      arg<&WindowArgs::end>("end", "Window end date (`yyyy-MM-dd`)."),
  };
  static constexpr json::RecordTable table{"WindowArgs", fields, "Arguments for `list_calendar_blocks`."};
  return table;
}

// Shares its field names with UpdateCalendarBlockArgs, because timing_of and content_of read both
// records by name. A field added here also needs an entry in the table below and a line in one of
// those helpers, or it is parsed and then ignored.
struct CreateCalendarBlockArgs {
  SecretString title;
  // Absent and empty are different inputs: an absent location stays an empty optional all the way
  // into the core call.
  std::optional<SecretString> location;
  std::optional<SecretString> description;
  // Kept as text and not parsed here, so a malformed time is not noticed in this code.
  std::string starts_at;
  std::string ends_at;
  std::optional<std::string> task_id;
  // Absent becomes false in timing_of, so a soft conflict is reported and not accepted unless the
  // host says otherwise.
  std::optional<bool> allow_soft_conflict;
  // The recurrence fields are all optional and passed on as given. This code does not check that
  // they fit together, for example an interval without a frequency.
  std::optional<std::string> recurrence_frequency;
  std::optional<std::int32_t> recurrence_interval;
  std::optional<std::int32_t> recurrence_days_mask;
  std::optional<std::string> recurrence_ends_on;
  std::optional<std::int32_t> recurrence_count;
  // Each number is counted back from the start: with a start at 14:00, [15] stands for a reminder
  // at 13:45. An absent list is kept apart from an empty one.
  std::optional<std::vector<std::int32_t>> reminder_minutes_before;
  std::optional<std::string> korvella_calendar_id;
};
// Selected by its tag type. The descriptions are what the host sees of each argument, so limits
// and examples belong in these strings.
const json::RecordTable& record_table(json::Tag<CreateCalendarBlockArgs>) {
  using A = CreateCalendarBlockArgs;
  static constexpr json::FieldSpec fields[] = {
      arg<&A::title>("title", "Block title (sealed locally)."),
      arg<&A::location>("location", "Free-text location/place (sealed locally with the title)."),
      arg<&A::description>("description", "Free-text description/notes (sealed locally with the title)."),
      arg<&A::starts_at>("starts_at", "Start, ISO-8601 (e.g. `2026-06-05T14:00:00Z`)."),
      arg<&A::ends_at>("ends_at", "End, ISO-8601."),
      arg<&A::task_id>("task_id", "Link this block to an existing task id."),
      arg<&A::allow_soft_conflict>("allow_soft_conflict",
                                   "Accept a soft (informational) conflict instead of being rejected."),
      arg<&A::recurrence_frequency>("recurrence_frequency",
                                    "Recurrence: `None` | `Daily` | `Weekly` | `Monthly` | `Yearly`."),
      arg<&A::recurrence_interval>("recurrence_interval", ""),
      arg<&A::recurrence_days_mask>("recurrence_days_mask", ""),
      arg<&A::recurrence_ends_on>("recurrence_ends_on", ""),
      arg<&A::recurrence_count>("recurrence_count", ""),
      arg<&A::reminder_minutes_before>(
          "reminder_minutes_before",
          "Reminder offsets in minutes before the start (e.g. `[15]`), fired as\nlocal notifications by the user's "
          "clients. Plaintext metadata."),
      arg<&A::korvella_calendar_id>(
          "korvella_calendar_id",
          "First-class Korvella calendar id to file this block under; omit for the user's default.\nPlaintext "
          "membership id (the calendar's NAME stays sealed)."),
  };
  // Static, like the fields it refers to, since a reference to it is returned.
  static constexpr json::RecordTable table{"CreateCalendarBlockArgs", fields,
                                           "Arguments for `create_calendar_block`."};
  return table;
}

// Describes the whole new state of the block, not a set of differences: title, start and end are
// required even when only one of them changes. The host has to send back from the listing what it
// wants to keep.
struct UpdateCalendarBlockArgs {
  std::string id;
  SecretString title;
  // Absent here means that the location is cleared, since the update replaces the sealed content
  // as a whole. The description below behaves the same way.
  std::optional<SecretString> location;
  std::optional<SecretString> description;
  std::string starts_at;
  std::string ends_at;
  std::optional<std::string> task_id;
  std::optional<bool> allow_soft_conflict;
  // Not read by timing_of, as new blocks have no series yet; update_calendar_block moves it into
  // the changes itself, together with the scope.
  std::optional<std::string> recurrence_series_id;
  std::optional<std::string> recurrence_frequency;
  std::optional<std::int32_t> recurrence_interval;
  std::optional<std::int32_t> recurrence_days_mask;
  std::optional<std::string> recurrence_ends_on;
  std::optional<std::int32_t> recurrence_count;
  // Says how much of a series the edit touches. It is forwarded as text, so an unknown word is not
  // caught here.
  std::optional<std::string> recurrence_scope;
  std::optional<std::vector<std::int32_t>> reminder_minutes_before;
  // Absent leaves the block in its calendar, whereas on creation absent means the user's default
  // calendar.
  std::optional<std::string> korvella_calendar_id;
  // Three inputs, two meanings: absent and false both give a preview, and only true applies the
  // change.
  std::optional<bool> confirm;
};
// The confirm text comes from a shared constant, so the tools that use it describe the flag in the
// same words.
const json::RecordTable& record_table(json::Tag<UpdateCalendarBlockArgs>) {
  using A = UpdateCalendarBlockArgs;
  static constexpr json::FieldSpec fields[] = {
      arg<&A::id>("id", "The block id."),
      arg<&A::title>("title", "Block title to (re-)seal \u2014 provide the title you saw in the listing."),
      arg<&A::location>("location",
                        "Free-text location/place (sealed locally with the title). The update\nreplaces the sealed "
                        "content: pass the listing's location to keep it,\nomit to clear it."),
      arg<&A::description>("description",
                           "Free-text description/notes (sealed locally with the title). The update\nreplaces the "
                           "sealed content: pass the listing's description to keep it,\nomit to clear it."),
      arg<&A::starts_at>("starts_at", "New start, ISO-8601."),
      arg<&A::ends_at>("ends_at", "New end, ISO-8601."),
      arg<&A::task_id>("task_id", "Link this block to an existing task id."),
      arg<&A::allow_soft_conflict>("allow_soft_conflict",
                                   "Accept a soft (informational) conflict instead of being rejected."),
      arg<&A::recurrence_series_id>(
          "recurrence_series_id",
          "If the block recurs, pass its recurrence rule from the listing\n(`recurrence_frequency` is REQUIRED "
          "alongside `recurrence_series_id`, else the\nserver rejects it) so the title re-seals under the stable "
          "`series:<id>` AAD\nand the recurrence is preserved. Omit all for a non-recurring block."),
      arg<&A::recurrence_frequency>("recurrence_frequency",
                                    "Recurrence: `None` | `Daily` | `Weekly` | `Monthly` | `Yearly`."),
      arg<&A::recurrence_interval>("recurrence_interval", ""),
      arg<&A::recurrence_days_mask>("recurrence_days_mask", ""),
      arg<&A::recurrence_ends_on>("recurrence_ends_on", ""),
      arg<&A::recurrence_count>("recurrence_count", ""),
      arg<&A::recurrence_scope>("recurrence_scope",
                                "Recurring edit scope: `ThisOccurrence` | `ThisAndFollowing` | `EntireSeries`."),
      arg<&A::reminder_minutes_before>(
          "reminder_minutes_before",
          "Reminder offsets in minutes before the start (e.g. `[15]`). Plaintext\nmetadata; the server "
          "clamps/dedupes."),
      arg<&A::korvella_calendar_id>(
          "korvella_calendar_id",
          "Move the block to this first-class Korvella calendar id; omit to leave it where it is."),
      arg<&A::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"UpdateCalendarBlockArgs", fields,
                                           "Arguments for `update_calendar_block` (move/resize/relink)."};
  return table;
}

// Carries no title or other secret text, so this deletion needs no data key.
struct DeleteCalendarBlockArgs {
  std::string id;
  // Stays empty when the host leaves it out; the default named in the table is not filled in by
  // this code.
  std::optional<std::string> recurrence_scope;
  std::optional<bool> confirm;
};
// The confirm text is written out here and not taken from the shared constant, so a change to that
// constant does not reach it.
const json::RecordTable& record_table(json::Tag<DeleteCalendarBlockArgs>) {
  using A = DeleteCalendarBlockArgs;
  static constexpr json::FieldSpec fields[] = {
      arg<&A::id>("id", "The block id."),
      arg<&A::recurrence_scope>(
          "recurrence_scope",
          "Recurring delete scope: `ThisOccurrence` | `ThisAndFollowing` | `EntireSeries`\n(default "
          "`ThisOccurrence`)."),
      arg<&A::confirm>("confirm", "Apply the deletion (default false \u2192 dry-run preview)."),
  };
  static constexpr json::RecordTable table{"DeleteCalendarBlockArgs", fields,
                                           "Arguments for `delete_calendar_block`."};
  return table;
}

// Absent counts as false, which leaves archived calendars out of the listing.
struct ListCalendarsArgs {
  std::optional<bool> include_archived;
};
const json::RecordTable& record_table(json::Tag<ListCalendarsArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&ListCalendarsArgs::include_archived>(
          "include_archived", "Also return archived calendars (`isArchived: true`). Default false."),
  };
  static constexpr json::RecordTable table{"ListCalendarsArgs", fields,
                                           "Arguments for `list_calendars` (the first-class calendar ENTITIES, "
                                           "KV-66)."};
  return table;
}

// Only the name is secret. The other fields are plaintext metadata, so nothing private should be
// put into a colour token or a kind.
struct CreateCalendarArgs {
  SecretString name;
  std::optional<std::string> color_token;
  // Left empty when not given, so the handler does not itself turn a missing value into true.
  std::optional<bool> is_visible;
  std::optional<std::int32_t> sort_order;
  // A plain string and not an enumeration: the listed words are advice to the host and are not
  // enforced here.
  std::optional<std::string> kind;
};
const json::RecordTable& record_table(json::Tag<CreateCalendarArgs>) {
  using A = CreateCalendarArgs;
  static constexpr json::FieldSpec fields[] = {
      arg<&A::name>("name", "Calendar name (sealed locally under `calendar:<id>`)."),
      arg<&A::color_token>(
          "color_token", "Colour token (plaintext metadata, e.g. `crimson`); the server defaults it when omitted."),
      arg<&A::is_visible>("is_visible",
                          "Whether the calendar is visible (default true). A hidden calendar's blocks are "
                          "filtered\nout client-side, never deleted."),
      arg<&A::sort_order>("sort_order", "Sort order (plaintext metadata)."),
      arg<&A::kind>("kind", "Kind: `Planning` | `Subscription` | `GoogleProjected` (v1 uses `Planning`)."),
  };
  static constexpr json::RecordTable table{"CreateCalendarArgs", fields, "Arguments for `create_calendar`."};
  return table;
}

// Here an absent field keeps its current value, unlike in UpdateCalendarBlockArgs, where an absent
// location or description is cleared. The optionals must therefore reach the core call unchanged.
struct UpdateCalendarArgs {
  std::string id;
  std::optional<SecretString> name;
  std::optional<std::string> color_token;
  // Three states matter: true shows the calendar, false hides it, and absent leaves it alone.
  // Reading it with a default would turn every rename into a visibility change.
  std::optional<bool> is_visible;
  std::optional<std::int32_t> sort_order;
  std::optional<std::string> kind;
  // Has to stay optional, because an explicit false is refused while an absent value is fine.
  std::optional<bool> is_default;
  std::optional<bool> confirm;
};
// The table's own text explains how a rename and a metadata change differ, so it must be kept in
// step with what update_calendar does.
const json::RecordTable& record_table(json::Tag<UpdateCalendarArgs>) {
  using A = UpdateCalendarArgs;
  static constexpr json::FieldSpec fields[] = {
      arg<&A::id>("id", "The calendar id."),
      arg<&A::name>("name", "New name to (re-)seal; omit to keep the current name."),
      arg<&A::color_token>("color_token", ""),
      arg<&A::is_visible>("is_visible", ""),
      arg<&A::sort_order>("sort_order", ""),
      arg<&A::kind>("kind", ""),
      arg<&A::is_default>("is_default",
                          "Make this the default (landing) calendar. The default cannot be CLEARED directly "
                          "\u2014\nset another calendar as default instead (the server refuses an explicit "
                          "`false`)."),
      arg<&A::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{
      "UpdateCalendarArgs", fields,
      "Arguments for `update_calendar`. Unspecified fields keep their value; a present `name`\nrenames (re-seals). "
      "Unlike the rename, the metadata fields go through the PUT."};
  return table;
}

// One record for three tools that need nothing but an id and a confirmation. A field added here
// would appear in the arguments of all three.
struct CalendarActionArgs {
  std::string id;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<CalendarActionArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&CalendarActionArgs::id>("id", "The calendar id."),
      arg<&CalendarActionArgs::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{
      "CalendarActionArgs", fields,
      "Arguments for `archive_calendar` / `unarchive_calendar` / `delete_calendar`."};
  return table;
}

// With no date the gap is passed on, so "today" is not worked out in this code.
struct DateArgs {
  std::optional<std::string> date;
};
const json::RecordTable& record_table(json::Tag<DateArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&DateArgs::date>("date", "The day to summarize (`yyyy-MM-dd`). Defaults to today."),
  };
  static constexpr json::RecordTable table{"DateArgs", fields, "Arguments for `get_planning_summary`."};
  return table;
}

// ---- handlers ----

core::calendars::BlockTiming timing_of(auto& args) {
  // Serves both the create and the update record, which is why the parameter is a template. It
  // moves the strings and lists out, so the fields named here must not be read from args again. A
  // missing allow_soft_conflict becomes false, while the other optionals keep their absence.
  return core::calendars::BlockTiming{
      .starts_at = std::move(args.starts_at),
      .ends_at = std::move(args.ends_at),
      .task_id = std::move(args.task_id),
      .allow_soft_conflict = args.allow_soft_conflict.value_or(false),
      .recurrence = {.frequency = std::move(args.recurrence_frequency),
                     .interval = args.recurrence_interval,
                     .days_mask = args.recurrence_days_mask,
                     .ends_on = std::move(args.recurrence_ends_on),
                     .count = args.recurrence_count},
      .reminder_minutes_before = std::move(args.reminder_minutes_before),
      .korvella_calendar_id = std::move(args.korvella_calendar_id),
  };
}

// Moves the three texts to be sealed out of the record. It touches no field that timing_of uses,
// so the two may run in either order on the same args.
core::calendars::BlockContent content_of(auto& args) {
  return core::calendars::BlockContent{
      .title = std::move(args.title),
      .location = std::move(args.location),
      .description = std::move(args.description),
  };
}

// Fetches under the lock and decrypts after it, so opening a long window of blocks does not keep
// other calls from the session.
ToolResult list_calendar_blocks(McpServer& server, WindowArgs args) {
  const core::calendars::BlockListQuery query{.start = args.start, .end = args.end};
  // Declared outside the lambda because it is filled under the lock and used after it.
  SecretBytes dek;
  // Ends the lock when the lambda returns. From then on only the copied key and the fetched window
  // may be used, not the session.
  Result<records::CalendarBlockWindow> window = [&] {
    auto session = server.lock_session();
    // A copy and not a reference, since the session must not be read once the lock is gone.
    dek = session->dek;
    return core::calendars::fetch_calendar_blocks(*session, query);
  }();
  // Has to come before the window is dereferenced, as a failed fetch holds no blocks.
  if (!window) return tool_failure("list_calendar_blocks", window.error());
  std::vector<nlohmann::json> views = core::calendars::calendar_block_views(window->blocks, dek, false);
  // Counted before the views are moved into the answer. The list below is evaluated left to right,
  // so a size read there could already be 0.
  const std::size_t count = views.size();
  // The two ends come from the fetched window and not from the arguments, so a host that gave no
  // dates still learns which span it is looking at.
  return json_tool_result(
      {{"blocks", std::move(views)}, {"count", count}, {"endsAt", window->ends_at}, {"startsAt", window->starts_at}});
}

// There is no confirm argument, so this acts at once; what can hold it back is a conflict, which
// is reported in place of a new block.
ToolResult create_calendar_block(McpServer& server, CreateCalendarBlockArgs args) {
  // Both helpers move out of args, but out of different fields. The block is complete before the
  // session is locked, which keeps the locked part to the core call.
  const core::calendars::NewCalendarBlock block{.content = content_of(args), .timing = timing_of(args)};
  // The guard lives until the function returns, so the session and its data key, which is passed
  // straight from it, stay valid for the whole call.
  auto session = server.lock_session();
  return outcome_or_failure("create_calendar_block",
                            core::calendars::create_calendar_block(*session, session->dek, block));
}

// Works like creation, with the series id and scope added and a preview unless confirmed.
ToolResult update_calendar_block(McpServer& server, UpdateCalendarBlockArgs args) {
  // After this, args still holds the id and the confirm flag, which are not moved and are read
  // below.
  const core::calendars::CalendarBlockChanges changes{
      .content = content_of(args),
      .timing = timing_of(args),
      .recurrence_series_id = std::move(args.recurrence_series_id),
      .recurrence_scope = std::move(args.recurrence_scope),
  };
  // Held through the whole core call, previews included, because the data key is read from the
  // session.
  auto session = server.lock_session();
  return outcome_or_failure("update_calendar_block",
                            core::calendars::update_calendar_block(*session, session->dek, args.id, changes,
                                                                   args.confirm.value_or(false)));
}

// Sends no data key, as only the id, the scope and the flag are needed. An absent scope is passed
// as absent.
ToolResult delete_calendar_block(McpServer& server, DeleteCalendarBlockArgs args) {
  auto session = server.lock_session();
  return outcome_or_failure("delete_calendar_block",
                            core::calendars::delete_calendar_block(*session, args.id, args.recurrence_scope,
                                                                   args.confirm.value_or(false)));
}

// Same pattern as list_calendar_blocks: the key is copied and the rows are fetched under the lock,
// then the names are opened without it.
ToolResult list_calendars(McpServer& server, ListCalendarsArgs args) {
  SecretBytes dek;
  Result<std::vector<records::Calendar>> calendars = [&] {
    auto session = server.lock_session();
    // Copied before the fetch so that it is at hand after the lock ends, whatever the fetch
    // returns.
    dek = session->dek;
    return core::calendars::fetch_calendars(*session, args.include_archived.value_or(false));
  }();
  // On failure the copied key is dropped unused and the tool's name goes into the error.
  if (!calendars) return tool_failure("list_calendars", calendars.error());
  std::vector<nlohmann::json> views = core::calendars::calendar_views(*calendars, dek, false);
  // Must precede the move in the next line, which leaves the views without a dependable size.
  const std::size_t count = views.size();
  return json_tool_result({{"calendars", std::move(views)}, {"count", count}});
}

// Acts without a preview, like create_calendar_block. Running it twice with the same name makes
// two separate requests, as no check for duplicates is made here.
ToolResult create_calendar(McpServer& server, CreateCalendarArgs args) {
  // Optional fields are copied or moved without defaults, so the difference between "not given"
  // and a value such as false or 0 is kept.
  const core::calendars::NewCalendar calendar{
      .name = std::move(args.name),
      .color_token = std::move(args.color_token),
      .is_visible = args.is_visible,
      .sort_order = args.sort_order,
      .kind = std::move(args.kind),
  };
  auto session = server.lock_session();
  return outcome_or_failure("create_calendar", core::calendars::create_calendar(*session, session->dek, calendar));
}

// One call covers both a rename and a metadata change; which of them happens follows from the
// fields that are present.
ToolResult update_calendar(McpServer& server, UpdateCalendarArgs args) {
  // A request with just is_visible set to false yields changes whose other fields are empty, and
  // those keep their current values. Filling in defaults here would overwrite them.
  const core::calendars::CalendarChanges changes{
      .name = std::move(args.name),
      .color_token = std::move(args.color_token),
      .is_visible = args.is_visible,
      .sort_order = args.sort_order,
      .kind = std::move(args.kind),
      .is_default = args.is_default,
  };
  // Locked after the changes are built and held to the end, as the id and flag are still read from
  // args in the call below.
  auto session = server.lock_session();
  return outcome_or_failure("update_calendar", core::calendars::update_calendar(*session, session->dek, args.id,
                                                                               changes, args.confirm.value_or(false)));
}

// Takes the data key along, unlike delete_calendar, and gives a preview unless confirm is true.
ToolResult archive_calendar(McpServer& server, CalendarActionArgs args) {
  auto session = server.lock_session();
  return outcome_or_failure("archive_calendar", core::calendars::archive_calendar(*session, session->dek, args.id,
                                                                                 args.confirm.value_or(false)));
}

// The counterpart of archive_calendar, with the same arguments, lock and preview rule.
ToolResult unarchive_calendar(McpServer& server, CalendarActionArgs args) {
  auto session = server.lock_session();
  return outcome_or_failure("unarchive_calendar", core::calendars::unarchive_calendar(
                                                      *session, session->dek, args.id, args.confirm.value_or(false)));
}

// Passes only the id and the flag. That the blocks move to the default calendar is the service's
// doing, so nothing is reassigned here.
ToolResult delete_calendar(McpServer& server, CalendarActionArgs args) {
  auto session = server.lock_session();
  return outcome_or_failure("delete_calendar",
                            core::calendars::delete_calendar(*session, args.id, args.confirm.value_or(false)));
}

// Needs the session for the fetch alone. The summary is plaintext metadata, so no key is copied
// out, unlike in the two listings.
ToolResult get_planning_summary(McpServer& server, DateArgs args) {
  Result<records::PlanningSummary> summary = [&] {
    auto session = server.lock_session();
    return core::planning::fetch_planning_summary(*session, args.date);
  }();
  // Tested before the view is built, because a failed result has no summary to read.
  if (!summary) return tool_failure("get_planning_summary", summary.error());
  return json_tool_result(core::planning::planning_summary_view(*summary));
}

}  // namespace

// Returns a view of a static table in registration order. The texts carry rules the host must
// follow, such as sending the recurrence fields back on an update, so they have to change together
// with the handlers and records above.
std::span<const ToolDecl> calendar_tools() {
  static constexpr ToolDecl tools[] = {
      tool<&list_calendar_blocks>(
          "list_calendar_blocks",
          "List calendar blocks overlapping a window (titles decrypted locally). Optional start/end dates "
          "(yyyy-MM-dd); defaults to the next 7 days."),
      tool<&create_calendar_block>(
          "create_calendar_block",
          "Create a calendar block. The title is sealed locally. If it overlaps existing blocks the result reports "
          "the conflict (classification + conflicting blocks) instead of creating it \u2014 re-call with "
          "allow_soft_conflict=true to accept a soft conflict. Set recurrence_frequency for a recurring block."),
      tool<&update_calendar_block>(
          "update_calendar_block",
          "Move/resize/relink a calendar block. Returns a dry-run preview unless confirm=true. Provide the block's "
          "title (from the listing). For a recurring block, pass its recurrence_series_id AND recurrence_frequency "
          "(and other recurrence fields) from the listing plus recurrence_scope, else the recurrence is lost or the "
          "request is rejected. Conflict-aware like create."),
      tool<&delete_calendar_block>(
          "delete_calendar_block",
          "Delete a calendar block. Returns a dry-run preview unless confirm=true. On a recurring series, "
          "recurrence_scope (ThisOccurrence/ThisAndFollowing/EntireSeries, default ThisOccurrence) bounds the "
          "deletion."),
      tool<&list_calendars>(
          "list_calendars",
          "List the user's first-class calendars (names decrypted locally) with colour/visibility/order/kind and "
          "which is the default. include_archived=true also returns archived calendars (isArchived: true). These "
          "are the calendars a block can be filed under via create_calendar_block's korvella_calendar_id."),
      tool<&create_calendar>(
          "create_calendar",
          "Create a first-class calendar. The name is sealed locally under calendar:<id>; color_token, is_visible, "
          "sort_order and kind (Planning|Subscription|GoogleProjected) are plaintext metadata. Returns the created "
          "calendar with its name decrypted locally."),
      tool<&update_calendar>(
          "update_calendar",
          "Update a calendar. A new name re-seals it (the rename path); color_token/is_visible/sort_order/kind/"
          "is_default go through the metadata update. Unspecified fields keep their current value. is_default "
          "cannot be cleared directly (set another calendar as default instead). Returns a dry-run preview unless "
          "confirm=true."),
      tool<&archive_calendar>(
          "archive_calendar",
          "Archive a calendar: hides it; its blocks stay attached and are filtered out client-side, never deleted. "
          "The default calendar cannot be archived. Returns a dry-run preview unless confirm=true."),
      tool<&unarchive_calendar>(
          "unarchive_calendar",
          "Restore an archived calendar and make it visible again. Returns a dry-run preview unless confirm=true."),
      tool<&delete_calendar>(
          "delete_calendar",
          "Delete a calendar; its blocks are reassigned to the user's default calendar server-side. The default "
          "calendar itself cannot be deleted. Returns a dry-run preview unless confirm=true."),
      tool<&get_planning_summary>(
          "get_planning_summary",
          "Get the daily and weekly planning summary (task/habit/calendar counts and a pressure indicator). All "
          "plaintext metadata. Optional date (yyyy-MM-dd) for the day; defaults to today."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
