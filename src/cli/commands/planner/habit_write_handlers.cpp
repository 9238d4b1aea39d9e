/*
 * Carries out the changes to habit categories, habits and check-ins. Private text comes from the
 * content readers, while ids and metadata come from the argument record. The two add handlers
 * first offer their input to a dry-run preview and, if that yields no outcome, open a session and
 * create the record directly. The other handlers obtain a WriteGate and give gated_write a lambda,
 * which makes the core call with the session and the `apply` flag it receives. A step that fails
 * under TRY_ASSIGN ends the handler, so the later steps do not run.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "cli/commands/planner/planner_commands.hpp"
#include "cli/write_gate.hpp"
#include "cli/confirmation_gate.hpp"
#include "cli/content_input.hpp"
#include "cli/dry_run_previews.hpp"
#include "cli/outcome_printer.hpp"
#include "cli/session_access.hpp"
#include "core/habits/check_ins.hpp"
#include "core/habits/habit_categories.hpp"
#include "core/habits/habits.hpp"

namespace korvella::cli {
namespace {

// Copies secret text into an ordinary string, because the preview inputs hold plain strings. Only
// the previews use it; the create calls receive the SecretString itself. Absent text stays absent.
std::optional<std::string> plain_habit_text(const std::optional<SecretString>& text) {
  if (!text) return std::nullopt;
  return std::string(text->view());
}

// The details of the content, unless there are none worth keeping.
std::optional<SecretString> given_details(const std::optional<SecretString>& details) {
  // Empty text counts as absent, so an empty second part of the content reaches the core as no
  // value and not as an empty string.
  if (!details || details->empty()) return std::nullopt;
  return details;
}

// Shared by `habit add` and `habit set`. The first four parameters have the same type, so two
// swapped arguments would still compile; keep the order category, cadence, goal, schedule, target.
// Options that were not given stay empty in the result.
core::habits::HabitMetadata habit_metadata(const std::optional<std::string>& category,
                                           const std::optional<std::string>& cadence,
                                           const std::optional<std::string>& goal,
                                           const std::optional<std::string>& schedule,
                                           std::optional<double> target) {
  core::habits::HabitMetadata metadata;
  metadata.category_id = category;
  metadata.cadence = cadence;
  metadata.goal_type = goal;
  metadata.target_value = target;
  metadata.schedule_type = schedule;
  return metadata;
}

}  // namespace

// The title is needed here, so this uses the plain reader and not the optional one that `set`
// uses.
ExitResult run_category_add(const GlobalArgs& globals, const CategoryWriteArgs& args) {
  TRY_ASSIGN(TitleContent content, read_title_content(globals.content_file, "category add"));
  std::optional<SecretString> icon = given_details(content.details);
  // Has to be filled before the title and icon are moved into the new category below. It takes
  // copies, so both are still whole if no preview is returned.
  const HabitCategoryPreviewInput preview{
      .name = std::string(content.title.view()),
      .icon_key = plain_habit_text(icon),
      .color_token = args.color,
      .sort_order = args.sort,
  };
  // An outcome here ends the command before a session is opened.
  if (auto outcome = dry_run_habit_category_preview(globals.dry_run, preview))
    return print_op_outcome(globals.json, std::move(*outcome));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  // The moves leave `content.title` and `icon` spent; nothing after this may read them.
  const core::habits::NewHabitCategory category{
      .name = std::move(content.title),
      .icon_key = std::move(icon),
      .color_token = args.color,
      .sort_order = args.sort,
  };
  TRY_ASSIGN(core::OpOutcome outcome, core::habits::create_habit_category(session, session.dek, category));
  return print_op_outcome(globals.json, std::move(outcome));
}

// Content is optional, so a color or sort order can be changed alone. An icon cannot: whenever
// content is given, its title becomes the new name as well.
ExitResult run_category_set(const GlobalArgs& globals, const CategorySetArgs& args) {
  TRY_ASSIGN(std::optional<TitleContent> content, read_optional_title_content(globals.content_file));
  core::habits::HabitCategoryChanges changes;
  changes.color_token = args.color;
  changes.sort_order = args.sort;
  if (content) {
    changes.name = std::move(content->title);
    changes.icon_key = given_details(content->details);
  }
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  // The lambda borrows `args` and `changes` by reference, which holds because gated_write returns
  // the final result while both are in scope. The core call is made whatever `apply` says, so the
  // flag must be passed on.
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::habits::update_habit_category(session, session.dek, args.id, changes, apply);
  });
}

// Uses the ordinary write gate and builds no question, unlike `habit rm` and `checkin clear`.
ExitResult run_category_archive(const GlobalArgs& globals, const PlannerIdArgs& args) {
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::habits::archive_habit_category(session, session.dek, args.id, apply);
  });
}

ExitResult run_category_unarchive(const GlobalArgs& globals, const PlannerIdArgs& args) {
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::habits::unarchive_habit_category(session, session.dek, args.id, apply);
  });
}

// Follows the same path as run_category_add: preview first, then session and create, with the
// secret text moved only after the preview has copied it.
ExitResult run_habit_add(const GlobalArgs& globals, const HabitWriteArgs& args) {
  TRY_ASSIGN(TitleContent content, read_title_content(globals.content_file, "habit add"));
  std::optional<SecretString> description = given_details(content.details);
  const HabitPreviewInput preview{
      .name = std::string(content.title.view()),
      .description = plain_habit_text(description),
      .category_id = args.category,
      .cadence = args.cadence,
      .goal_type = args.goal,
      .schedule_type = args.schedule,
      .target_value = args.target,
  };
  if (auto outcome = dry_run_habit_preview(globals.dry_run, preview))
    return print_op_outcome(globals.json, std::move(*outcome));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  // `unit` and `checklist_items` stay empty because HabitWriteArgs has no options for them.
  const core::habits::NewHabit habit{
      .name = std::move(content.title),
      .description = std::move(description),
      .unit = std::nullopt,
      .metadata = habit_metadata(args.category, args.cadence, args.goal, args.schedule, args.target),
      .checklist_items = std::nullopt,
  };
  TRY_ASSIGN(core::OpOutcome outcome, core::habits::create_habit(session, session.dek, habit));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_habit_set(const GlobalArgs& globals, const HabitSetArgs& args) {
  TRY_ASSIGN(std::optional<TitleContent> content, read_optional_title_content(globals.content_file));
  core::habits::HabitChanges changes;
  // Assigned even when no metadata option was given; the struct then carries five empty optionals.
  // With `--target 5` alone, only `target_value` is set.
  changes.metadata = habit_metadata(args.category, args.cadence, args.goal, args.schedule, args.target);
  if (content) {
    changes.name = std::move(content->title);
    changes.description = given_details(content->details);
  }
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::habits::update_habit(session, session.dek, args.id, changes, apply);
  });
}

ExitResult run_habit_archive(const GlobalArgs& globals, const PlannerIdArgs& args) {
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::habits::archive_habit(session, session.dek, args.id, apply);
  });
}

ExitResult run_habit_unarchive(const GlobalArgs& globals, const PlannerIdArgs& args) {
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::habits::unarchive_habit(session, session.dek, args.id, apply);
  });
}

// Asks through destructive_gate with a question that names the id, so the text shown and the habit
// deleted come from the same argument. The delete call takes no key, unlike the archive calls.
ExitResult run_habit_rm(const GlobalArgs& globals, const PlannerIdArgs& args) {
  TRY_ASSIGN(const WriteGate gate,
             destructive_gate(globals, fmt::format("Delete habit {} and its check-ins?", args.id)));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::habits::delete_habit(session, args.id, apply);
  });
}

ExitResult run_checkin_log(const GlobalArgs& globals, const CheckinLogArgs& args) {
  // Only the first line of the content is the note.
  TRY_ASSIGN(std::optional<TitleContent> content, read_optional_title_content(globals.content_file));
  // The item list and the note start empty and are filled below only if given.
  core::habits::CheckInInput check_in{
      .habit_id = args.habit_id,
      .date = args.date,
      .status = args.status,
      .value = args.value,
      .duration_minutes = args.duration,
      .checklist_item_ids = std::nullopt,
      .note = std::nullopt,
  };
  // An empty vector means the option was not used, so the field stays empty. With `--item a --item
  // b` it becomes the list a, b.
  if (!args.item.empty()) check_in.checklist_item_ids = args.item;
  if (content) check_in.note = std::move(content->title);
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::habits::log_habit_check_in(session, session.dek, check_in, apply);
  });
}

// Habit id and date go into both the question and the call. For habit h1 and day D the question
// reads "Clear the check-in for h1 on D?".
ExitResult run_checkin_clear(const GlobalArgs& globals, const CheckinClearArgs& args) {
  TRY_ASSIGN(const WriteGate gate,
             destructive_gate(
                 globals, fmt::format("Clear the check-in for {} on {}?", args.habit_id, args.date)));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::habits::clear_habit_check_in(session, args.habit_id, args.date, apply);
  });
}

}  // namespace korvella::cli
