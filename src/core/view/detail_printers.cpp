/*
 * Prints one record as pretty JSON or as short human text and returns the exit code. Most printers
 * turn the document into a HumanText and pass it to print_single, which picks the form, writes the
 * output and then the newer-client note. print_workflow_states keeps the same order on its own,
 * because it also has a quiet form and judges its states one by one. Members are read leniently,
 * so a missing one becomes a placeholder and not an error.
 */
#include "core/view/detail_printers.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/view/item_fields.hpp"
#include "core/view/item_markers.hpp"
#include "core/view/json_output.hpp"
#include "core/view/listing_printer.hpp"
#include "core/view/row_formatters.hpp"

namespace korvella::core::view {
namespace {

constexpr std::string_view k_em_dash = "\u2014";

// One line of a human text, or a block (a task's details) whose own line
// breaks stay. Everything else is one line: a name cannot add lines.
struct TextLine {
  std::string text;
  // False unless given, so a bare {text} is a single line and a block has to be asked for, as
  // task_detail_text does for the details.
  bool block = false;
};
using HumanText = std::vector<TextLine>;

// The frame shared by every single-record printer but the workflow one.
std::uint8_t print_single(OutputStreams streams, const OutputFlags& flags, const nlohmann::json& document,
                          const HumanText& text) {
  // The caller has built the text by now in either case; under --json it is simply not used. The
  // quiet flag plays no part here.
  if (flags.json) {
    write_json_line(streams.out, render_json_pretty(document, "{}"));
  } else {
    for (const TextLine& line : text) {
      if (line.block) {
        write_lines(streams.out, line.text);
      } else {
        write_line(streams.out, line.text);
      }
    }
  }
  // Flushed before the note is written, so that where both streams share a terminal the record
  // comes first.
  flush_stream(streams.out);
  // The note goes to the error stream under --json too, which keeps the output stream pure JSON.
  if (item_needs_newer_client(document)) write_line(streams.err, k_single_newer_client_note);
  flush_stream(streams.err);
  // A wider test than the one for the note: a document whose only marker is an undecryptable
  // "title" returns k_exit_incomplete without any note.
  return item_incomplete(document) ? k_exit_incomplete : 0;
}

// A null value takes the fallback just as an absent one does, so an account without a display name
// reads "(not set)".
HumanText profile_text(const nlohmann::json& profile) {
  return {{"Email: " + member_text_or(profile, "email", k_em_dash)},
          {"Display name: " + member_text_or(profile, "displayName", "(not set)")},
          {"Shown to collaborators: " + member_text_or(profile, "effectiveDisplayName", k_em_dash)},
          {"Inbound-share policy: " + member_text_or(profile, "inboundSharePolicy", k_em_dash)}};
}

// The values are printed as compact JSON, not as text: a missing count reads "null", and a
// pressure that is a string keeps its quotes.
std::string period_counts(const nlohmann::json& period) {
  return fmt::format("{} open / {} done tasks, {} habits done, {} blocks ({} min), pressure={}",
                     member_json_text(period, "openTasks"), member_json_text(period, "completedTasks"),
                     member_json_text(period, "completedHabits"), member_json_text(period, "calendarBlocks"),
                     member_json_text(period, "busyMinutes"), member_json_text(period, "pressure"));
}

// The result is a reference, so the fallback must be a static null that outlives the call. The
// member readers treat null as an item without members, which lets callers chain lookups with no
// check between.
const nlohmann::json& member_or_null(const nlohmann::json& item, std::string_view name) {
  static const nlohmann::json k_null;
  const auto* value = member(item, name);
  return value == nullptr ? k_null : *value;
}

// A summary without "daily" still prints its line, beginning "Today (): null open / null done
// tasks".
HumanText planning_text(const nlohmann::json& planning) {
  const auto& daily = member_or_null(planning, "daily");
  const auto& weekly = member_or_null(planning, "weekly");
  return {{fmt::format("Today ({}): {}", member_text_or(daily, "date", ""), period_counts(daily))},
          {"Week:  " + period_counts(weekly)}};
}

// The key brings its own two leading blanks, so a subtask without one leaves no gap. Order 2,
// completed, title "Buy milk", key "AB-1" and id "s1" give "    2. [x] Buy milk  key=AB-1  s1". A
// missing order prints as 0.
std::string subtask_detail_line(const nlohmann::json& subtask) {
  std::string key;
  if (const auto task_key = member_text(subtask, "taskKey")) key = fmt::format("  key={}", *task_key);
  return fmt::format("    {}. {} {}{}  {}", member_signed(subtask, "sortOrder").value_or(0),
                     member_is_true(subtask, "isCompleted") ? "[x]" : "[ ]", field_text(subtask, "title"),
                     key, member_text_or(subtask, "id", ""));
}

// The task's own line comes first, then its details, then one line per subtask in the order of the
// array; the last two parts are left out when absent.
HumanText task_detail_text(const nlohmann::json& task) {
  HumanText text{{task_line(task)}};
  // The indent is put once, before the first line of the details. The true marks them as a block,
  // so their line breaks are kept.
  if (const auto details = member_text(task, "details"))
    text.push_back({"    " + std::string(*details), true});
  const auto* subtasks = member(task, "subtasks");
  if (subtasks != nullptr && subtasks->is_array()) {
    for (const auto& subtask : *subtasks) text.push_back({subtask_detail_line(subtask)});
  }
  return text;
}

// A quota missing from the plan prints as "Projects: null / null (null left)". For attachments
// only the used bytes are shown; the limit appears under --json alone.
HumanText plan_text(const nlohmann::json& plan) {
  return {{"Tier: " + member_text_or(plan, "tier", "?")},
          {quota_line("Active tasks", member_or_null(plan, "activeTasks"))},
          {quota_line("Projects", member_or_null(plan, "projects"))},
          {quota_line("Habits", member_or_null(plan, "habits"))},
          {fmt::format("Attachments: {} bytes used",
                       member_json_text(member_or_null(plan, "attachments"), "usedBytes"))}};
}

// The behavior is always the first fact, so the parentheses are never empty. A default state
// "Done" without a color, with behavior "completed" and id "w1", gives "Done  (behavior=completed,
// default)  w1".
std::string workflow_state_line(const nlohmann::json& state) {
  std::vector<std::string> facts{fmt::format("behavior={}", member_text_or(state, "behavior", "?"))};
  if (const auto color = member_text(state, "color")) facts.push_back(fmt::format("color={}", *color));
  if (member_is_true(state, "isDefault")) facts.emplace_back("default");
  return fmt::format("{}  ({})  {}", field_text(state, "label"), fmt::join(facts, ", "),
                     member_text_or(state, "id", ""));
}

}  // namespace

// Only a JSON true counts as unlimited; an absent or null flag takes the second form. Used 3,
// limit 10 and remaining 7 give "Projects: 3 / 10 (7 left)".
std::string quota_line(std::string_view label, const nlohmann::json& quota) {
  if (member_is_true(quota, "unlimited"))
    return fmt::format("{}: {} (unlimited)", label, member_json_text(quota, "used"));
  return fmt::format("{}: {} / {} ({} left)", label, member_json_text(quota, "used"),
                     member_json_text(quota, "limit"), member_json_text(quota, "remaining"));
}

std::uint8_t print_account_profile(OutputStreams streams, const OutputFlags& flags,
                                   const nlohmann::json& profile) {
  return print_single(streams, flags, profile, profile_text(profile));
}

std::uint8_t print_planning_summary(OutputStreams streams, const OutputFlags& flags,
                                    const nlohmann::json& planning) {
  return print_single(streams, flags, planning, planning_text(planning));
}

std::uint8_t print_task_detail(OutputStreams streams, const OutputFlags& flags, const nlohmann::json& task) {
  return print_single(streams, flags, task, task_detail_text(task));
}

// The human text is the same whatever the answer holds; only the JSON form, the note and the exit
// code depend on it.
std::uint8_t print_public_share(OutputStreams streams, const OutputFlags& flags,
                                const nlohmann::json& answer) {
  return print_single(streams, flags, answer, {{std::string(k_public_share_not_found)}});
}

std::uint8_t print_account_plan(OutputStreams streams, const OutputFlags& flags, const nlohmann::json& plan) {
  return print_single(streams, flags, plan, plan_text(plan));
}

std::uint8_t print_workflow_states(OutputStreams streams, const OutputFlags& flags,
                                   const nlohmann::json& workflow) {
  // Copied into a vector because the marker checks take a span, which needs contiguous items. A
  // list that is absent or no array counts as no states.
  std::vector<nlohmann::json> states;
  if (const auto* list = member(workflow, "states"); list != nullptr && list->is_array())
    states.assign(list->begin(), list->end());
  // Tested before quiet, so with both flags set the JSON is printed.
  if (flags.json) {
    write_json_line(streams.out, render_json_pretty(workflow, "{}"));
  } else if (flags.quiet) {
    write_line(streams.out, std::to_string(states.size()));
  } else {
    for (const auto& state : states) write_line(streams.out, workflow_state_line(state));
    // The summary goes to the error stream, so the output stream holds state lines only. A missing
    // "enabled" reads as disabled.
    write_line(streams.err, fmt::format("{} workflow state(s); workflow {}", states.size(),
                                        member_is_true(workflow, "enabled") ? "enabled" : "disabled"));
  }
  flush_stream(streams.out);
  // Markers are looked for on each state, not on the enclosing workflow object, and a workflow
  // without states returns 0.
  if (any_item_needs_newer_client(states)) write_line(streams.err, k_newer_client_note);
  flush_stream(streams.err);
  return any_item_incomplete(states) ? k_exit_incomplete : 0;
}

// This form and the ones below only supply the standard streams; behavior belongs in the forms
// that take streams, so that both stay alike.
std::uint8_t print_account_profile(const OutputFlags& flags, const nlohmann::json& profile) {
  return print_account_profile(standard_streams(), flags, profile);
}
std::uint8_t print_workflow_states(const OutputFlags& flags, const nlohmann::json& workflow) {
  return print_workflow_states(standard_streams(), flags, workflow);
}
std::uint8_t print_planning_summary(const OutputFlags& flags, const nlohmann::json& planning) {
  return print_planning_summary(standard_streams(), flags, planning);
}
std::uint8_t print_task_detail(const OutputFlags& flags, const nlohmann::json& task) {
  return print_task_detail(standard_streams(), flags, task);
}
std::uint8_t print_public_share(const OutputFlags& flags, const nlohmann::json& answer) {
  return print_public_share(standard_streams(), flags, answer);
}
std::uint8_t print_account_plan(const OutputFlags& flags, const nlohmann::json& plan) {
  return print_account_plan(standard_streams(), flags, plan);
}

}  // namespace korvella::core::view
