/*
 * Carries out the calendar writes: content is read first where a command takes it, then comes the
 * preview or the gate, then the session and the core::calendars call. The two creates build a
 * preview and stop there if it yields an outcome; the other commands obtain a WriteGate and pass
 * it to gated_write with a lambda that receives the session and the apply flag. The small helpers
 * turn arguments into core types, keeping "not given" apart from a given value.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "cli/commands/planner/planner_commands.hpp"
#include "cli/write_gate.hpp"
#include "cli/content_input.hpp"
#include "cli/dry_run_previews.hpp"
#include "core/calendars/calendar_blocks.hpp"
#include "core/calendars/calendars.hpp"

namespace korvella::cli {
namespace {

// Copies the secret into an ordinary string, which the preview input needs; an absent text stays
// absent.
std::optional<std::string> plain(const std::optional<SecretString>& text) {
  if (!text) return std::nullopt;
  return std::string(text->view());
}

// The way back from plain. A given but empty text becomes an empty secret, not an absent one.
std::optional<SecretString> secret(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return SecretString(*text);
}

// No --remind means "no reminders given", never an empty list.
std::optional<std::vector<std::int32_t>> given_reminders(const std::vector<std::int32_t>& minutes) {
  // The test is on the list, not on its values: `--remind 0` alone is kept as a list holding 0.
  if (minutes.empty()) return std::nullopt;
  return minutes;
}

// Only the frequency comes from the command line.
endpoints::RecurrenceRule frequency_only(const std::optional<std::string>& frequency) {
  // A rule is returned even without --recur; its frequency is then unset and the other fields keep
  // their defaults.
  endpoints::RecurrenceRule rule;
  rule.frequency = frequency;
  return rule;
}

// Takes the content by value and moves the title and details out of it, so a caller must be done
// with its own content before handing it over.
core::calendars::BlockContent block_content(TitleContent content, const std::optional<std::string>& location) {
  return core::calendars::BlockContent{
      .title = std::move(content.title),
      .location = secret(location),
      .description = std::move(content.details),
  };
}

// --hidden wins; neither flag leaves the visibility as it is.
std::optional<bool> visibility(bool hidden, bool visible) {
  // The result feeds is_visible, so the flag is inverted: --hidden gives false.
  if (hidden) return false;
  if (visible) return true;
  return std::nullopt;
}

// The timing fields `calendar add` and `calendar move` share.
template <class Args>
core::calendars::BlockTiming block_timing(const Args& args) {
  // Args needs the seven members read here. The series id and scope belong to move alone, so its
  // handler sets them afterwards.
  return core::calendars::BlockTiming{
      .starts_at = args.start,
      .ends_at = args.end,
      .task_id = args.task,
      .allow_soft_conflict = args.allow_soft_conflict,
      .recurrence = frequency_only(args.recur),
      .reminder_minutes_before = given_reminders(args.remind),
      .korvella_calendar_id = args.calendar,
  };
}

}  // namespace

ExitResult run_calendar_add(const GlobalArgs& globals, const CalendarAddArgs& args) {
  TRY_ASSIGN(TitleContent content, read_title_content(globals.content_file, "calendar add"));
  // Copies the title and details, so it has to be built before block_content moves them away; the
  // other way round it would show a moved-from title.
  const CalendarBlockPreviewInput preview{
      .title = std::string(content.title.view()),
      .starts_at = args.start,
      .ends_at = args.end,
      .task_id = args.task,
      .allow_soft_conflict = args.allow_soft_conflict,
      .recurrence_frequency = args.recur,
      .location = args.location,
      .description = plain(content.details),
      .reminder_minutes_before = args.remind,
      .korvella_calendar_id = args.calendar,
  };
  // An outcome here ends the command before a session is opened; none means the block is really
  // created.
  if (auto outcome = dry_run_calendar_block_preview(globals.dry_run, preview))
    return print_op_outcome(globals.json, std::move(*outcome));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  core::calendars::NewCalendarBlock block{.content = block_content(std::move(content), args.location)};
  block.timing = block_timing(args);
  TRY_ASSIGN(core::OpOutcome outcome, core::calendars::create_calendar_block(session, session.dek, block));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_calendar_move(const GlobalArgs& globals, const CalendarMoveArgs& args) {
  TRY_ASSIGN(TitleContent content, read_title_content(globals.content_file, "calendar move"));
  // The gate is settled after the content is read and before the changes are built. A scope
  // reaching past this occurrence gets a question naming the block, any other the plain gate.
  TRY_ASSIGN(const WriteGate gate,
             scope_beyond_this_occurrence(args.scope)
                 ? destructive_gate(globals,
                                            fmt::format("Move block {} across the recurring series?", args.id))
                 : write_gate(globals));
  // The content is replaced as a whole, so without --location the update carries no location.
  core::calendars::CalendarBlockChanges changes{.content = block_content(std::move(content), args.location)};
  changes.timing = block_timing(args);
  changes.recurrence_series_id = args.series;
  changes.recurrence_scope = args.scope;
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::calendars::update_calendar_block(session, session.dek, args.id, changes, apply);
  });
}

ExitResult run_calendar_rm(const GlobalArgs& globals, const CalendarRmArgs& args) {
  TRY_ASSIGN(const WriteGate gate,
             destructive_gate(globals, fmt::format("Delete calendar block {}?", args.id)));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::calendars::delete_calendar_block(session, args.id, args.scope, apply);
  });
}

ExitResult run_calendar_manage_add(const GlobalArgs& globals, const CalendarManageWriteArgs& args) {
  TRY_ASSIGN(TitleContent content, read_title_content(globals.content_file, "calendar manage add"));
  const CalendarPreviewInput preview{
      .name = std::string(content.title.view()),
      .color_token = args.color,
      .sort_order = args.sort,
      .kind = args.kind,
      .hide = args.hidden,
      .visible = args.visible,
  };
  if (auto outcome = dry_run_calendar_preview(globals.dry_run, preview))
    return print_op_outcome(globals.json, std::move(*outcome));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  // Unlike the preview, which takes both flags as given, this holds them merged into one optional
  // visibility.
  const core::calendars::NewCalendar calendar{
      .name = std::move(content.title),
      .color_token = args.color,
      .is_visible = visibility(args.hidden, args.visible),
      .sort_order = args.sort,
      .kind = args.kind,
  };
  TRY_ASSIGN(core::OpOutcome outcome, core::calendars::create_calendar(session, session.dek, calendar));
  if (args.is_default) {
    // The create takes no default flag: the new calendar is made the default
    // by the update that follows it.
    const std::string id = outcome.value().at("id").get<std::string>();
    // The id is read before outcome is overwritten, and the outcome printed is then that of the
    // update. Apply is simply true, because a preview has already returned above.
    TRY_ASSIGN(outcome, core::calendars::update_calendar(session, session.dek, id, {.is_default = true}, true));
  }
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_calendar_manage_set(const GlobalArgs& globals, const CalendarManageSetArgs& args) {
  TRY_ASSIGN(std::optional<TitleContent> content, read_optional_title_content(globals.content_file));
  // A missing --default becomes "no change", not false, so this command can make a calendar the
  // default but cannot take that away.
  core::calendars::CalendarChanges changes{
      .name = std::nullopt,
      .color_token = args.color,
      .is_visible = visibility(args.hidden, args.visible),
      .sort_order = args.sort,
      .kind = args.kind,
      .is_default = args.is_default ? std::optional<bool>(true) : std::nullopt,
  };
  // Without content the name stays unset, which lets a change of colour or sort order go through
  // without retyping the name.
  if (content) changes.name = std::move(content->title);
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::calendars::update_calendar(session, session.dek, args.id, changes, apply);
  });
}

// Archiving can be undone by unarchive, so the plain gate is used and no question is passed.
ExitResult run_calendar_manage_archive(const GlobalArgs& globals, const PlannerIdArgs& args) {
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::calendars::archive_calendar(session, session.dek, args.id, apply);
  });
}

ExitResult run_calendar_manage_unarchive(const GlobalArgs& globals, const PlannerIdArgs& args) {
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::calendars::unarchive_calendar(session, session.dek, args.id, apply);
  });
}

ExitResult run_calendar_manage_rm(const GlobalArgs& globals, const PlannerIdArgs& args) {
  // The question states what happens to the blocks, since that reaches beyond the calendar named.
  // The delete takes no key, unlike the archive and update calls.
  TRY_ASSIGN(const WriteGate gate,
             destructive_gate(
                 globals, fmt::format("Delete calendar {}? Its blocks move to the default calendar.", args.id)));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::calendars::delete_calendar(session, args.id, apply);
  });
}

}  // namespace korvella::cli
