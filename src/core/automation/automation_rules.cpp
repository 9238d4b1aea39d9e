/*
 * Turns one page of the change feed, with the opened task and project views, into a report of
 * proposals, and the report into JSON. Changes are taken in page order; each created task is
 * looked up among the task views, its project among the project views, and the project's workflow
 * states then decide between skipping, keeping and setting a state. The code works on its
 * arguments alone and writes nothing, so the proposals leave here unapplied and the caller acts on
 * them.
 */
#include "core/automation/automation_rules.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "core/view/item_fields.hpp"

namespace korvella::core::automation {
namespace {

using view::member_text;

constexpr std::string_view k_skip = "skip";
constexpr std::string_view k_keep = "keepWorkflowState";
constexpr std::string_view k_skip_reason = "project workflow is disabled or has no NotReady evaluation state";
constexpr std::string_view k_keep_reason = "task is already in the selected evaluation state";
constexpr std::array<std::string_view, 2> k_next_actions = {
    "Review the decrypted title/details locally and decide whether the task is actionable.",
    "If it is actionable, move it to Ready; otherwise split it into subtasks, relations, or WorkItems.",
};
// Tested in this order against the normalised label; the last two catch the
// French "évaluer" with or without its accent.
constexpr std::array<std::string_view, 4> k_evaluation_words = {"needsevaluation", "evaluation", "evaluer",
                                                                "valuer"};

// The state a project's new tasks are proposed for. The id is required, while the label stays
// absent when the state has no text for it.
struct EvaluationState {
  std::string id;
  std::optional<std::string> label;
  std::string behavior;
};

// Copies the text out, so a proposal does not depend on the JSON view staying alive.
std::optional<std::string> text_of(const nlohmann::json& record, std::string_view member) {
  const auto text = member_text(record, member);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Only a real JSON boolean counts: a missing member, a null or the text "true" is false here. The
// type test has to come before get, which throws on a value of another type.
bool member_is_true(const nlohmann::json& record, std::string_view member) {
  const auto* value = view::member(record, member);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// White space, "-" and "_" removed, every other character lower-cased on its own.
std::string normalised_label(std::string_view label) {
  std::string kept;
  while (!label.empty()) {
    const auto c = decode_utf8_front(label);
    // A byte that does not decode is kept and stepped over by itself, so the loop ends on
    // malformed text too.
    const std::size_t length = c ? c->length : 1;
    const bool dropped =
        c && (is_white_space(c->code_point) || c->code_point == U'-' || c->code_point == U'_');
    if (!dropped) kept.append(label.substr(0, length));
    label.remove_prefix(length);
  }
  return lowercase_chars(kept);
}

// A word may stand anywhere in the label: "Needs-Evaluation" becomes "needsevaluation" and
// matches, and so does "Re-evaluation later". A state without a text label does not match.
bool names_evaluation(const nlohmann::json& state) {
  const auto label = member_text(state, "label");
  if (!label) return false;
  const std::string normal = normalised_label(*label);
  for (const std::string_view word : k_evaluation_words)
    if (normal.find(word) != std::string::npos) return true;
  return false;
}

// Chooses among the "NotReady" states in three passes: the first whose label names evaluation,
// else the first not marked as default, else the first of all. With "Backlog" (default), "Triage"
// and "To evaluation" the last is chosen; without it, "Triage"; with "Backlog" alone, "Backlog". A
// disabled workflow or one without a "NotReady" state gives none.
std::optional<EvaluationState> evaluation_state(const nlohmann::json& project) {
  if (!member_is_true(project, "workflowEnabled")) return std::nullopt;
  const auto* states = view::member(project, "workflowStates");
  if (states == nullptr || !states->is_array() || states->empty()) return std::nullopt;

  // These pointers lead into the project's own array, so the project must stay unchanged while
  // they are in use.
  std::vector<const nlohmann::json*> candidates;
  for (const nlohmann::json& state : *states)
    if (member_text(state, "behavior") == "NotReady") candidates.push_back(&state);
  if (candidates.empty()) return std::nullopt;

  const nlohmann::json* chosen = nullptr;
  for (const auto* state : candidates)
    if (names_evaluation(*state)) {
      chosen = state;
      break;
    }
  if (chosen == nullptr)
    for (const auto* state : candidates)
      if (!member_is_true(*state, "isDefault")) {
        chosen = state;
        break;
      }
  if (chosen == nullptr) chosen = candidates.front();

  // The choice is final: a chosen state without a text id gives none, and the other candidates are
  // not tried.
  const auto id = text_of(*chosen, "id");
  if (!id) return std::nullopt;
  return EvaluationState{*id, text_of(*chosen, "label"), text_of(*chosen, "behavior").value_or("NotReady")};
}

// The first view with the id wins if several share it, and null means there is none. The pointer
// leads into the caller's span and is valid as long as that is.
const nlohmann::json* first_with_id(std::span<const nlohmann::json> views, std::string_view id) {
  for (const nlohmann::json& v : views)
    if (member_text(v, "id") == id) return &v;
  return nullptr;
}

// The restriction holds when the wanted text, lower-cased, equals one of the
// task's or its project's ids or names, lower-cased.
bool within_project(const std::string& lowered_wanted, const nlohmann::json& task,
                    const nlohmann::json* project) {
  // Lower-cases the record's side only; the wanted text has to arrive already lowered, or an
  // upper-case letter in it could not match.
  const auto equal = [&](const nlohmann::json& record, std::string_view member) {
    const auto text = member_text(record, member);
    return text && unicode_lower(*text) == lowered_wanted;
  };
  // The task's own members are tried first, so a task whose project is not among the views can
  // still match.
  if (equal(task, "projectId") || equal(task, "project")) return true;
  return project != nullptr && (equal(*project, "id") || equal(*project, "name"));
}

nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

// An operation comes as a number or a word, and one that is neither created nor deleted counts as
// an update: on "tasks" with a blank event type, "0" gives "TaskCreated" and "1" gives
// "TaskUpdated". Projects have one type for all operations, and an unknown surface gives empty
// text.
std::string change_event_type(const records::SyncChange& change) {
  if (!is_blank(change.event_type)) return change.event_type;
  const std::string& op = change.operation;
  const bool created = op == "0" || op == "Created";
  const bool deleted = op == "2" || op == "Deleted";
  if (change.surface == "tasks") return created ? "TaskCreated" : deleted ? "TaskDeleted" : "TaskUpdated";
  if (change.surface == "calendar")
    return created ? "CalendarBlockCreated" : deleted ? "CalendarBlockDeleted" : "CalendarBlockUpdated";
  if (change.surface == "projects") return "ProjectChanged";
  return {};
}

AutomationReport evaluate_automation_rules(const records::SyncChanges& page,
                                           std::span<const nlohmann::json> task_views,
                                           std::span<const nlohmann::json> project_views,
                                           const std::optional<std::string>& project, bool confirm) {
  AutomationReport report;
  report.dry_run = !confirm;
  // On a resync the cursor stays 0 and has_more false, whatever the page says, so a caller must
  // look at full_refresh_required before it uses the cursor.
  if (page.resync_required.value_or(false)) {
    report.full_refresh_required = true;
    return report;
  }
  report.cursor = page.cursor;
  report.has_more = page.has_more;
  // Counts the whole page, with the changes the loop below passes over, so it can exceed the
  // number of proposals.
  report.changes_read = page.changes.size();

  std::optional<std::string> wanted;
  // A blank project leaves the restriction unset, so tasks of all projects pass.
  if (project && !is_blank(*project)) wanted = unicode_lower(trim_white_space(*project));

  for (const records::SyncChange& change : page.changes) {
    if (change.surface != "tasks") continue;
    std::string event_type = change_event_type(change);
    // Two "TaskCreated" changes for one task give two proposals, both judged against the same
    // view.
    if (event_type != "TaskCreated") continue;
    const nlohmann::json* task = first_with_id(task_views, change.entity_id);
    if (task == nullptr) continue;  // deleted since, or not visible: nothing to propose
    // A task without a project id is looked up under empty text; when no project view has that id,
    // it ends as a "skip" proposal.
    const std::string project_id = text_of(*task, "projectId").value_or("");
    const nlohmann::json* found = first_with_id(project_views, project_id);
    if (wanted && !within_project(*wanted, *task, found)) continue;

    AutomationProposal proposal;
    proposal.sequence = change.sequence;
    proposal.event_type = std::move(event_type);
    proposal.task_id = change.entity_id;
    proposal.task_title = text_of(*task, "title");
    proposal.project_id = project_id;
    proposal.project_name = text_of(*task, "project");
    if (!proposal.project_name && found != nullptr) proposal.project_name = text_of(*found, "name");
    proposal.current_workflow_state_id = text_of(*task, "workflowStateId");
    proposal.dry_run = !confirm;

    const auto state = found != nullptr ? evaluation_state(*found) : std::nullopt;
    if (!state) {
      proposal.action = k_skip;
      proposal.reason = std::string(k_skip_reason);
    } else {
      // A task without a current state compares unequal to any id, so it is proposed for the
      // evaluation state.
      proposal.action = proposal.current_workflow_state_id == state->id ? k_keep : k_set_workflow_state;
      if (proposal.action == k_keep) proposal.reason = std::string(k_keep_reason);
      proposal.workflow_state_id = state->id;
      proposal.workflow_state_label = state->label;
      proposal.workflow_behavior = state->behavior;
      proposal.proposed_next_actions.assign(k_next_actions.begin(), k_next_actions.end());
    }
    report.proposals.push_back(std::move(proposal));
  }
  return report;
}

nlohmann::json serialize_automation_report(const AutomationReport& report) {
  auto proposals = nlohmann::json::array();
  // The keys are the same for every action: a "skip" shows null workflow fields and an empty
  // "proposedNextActions" rather than missing keys.
  for (const AutomationProposal& p : report.proposals) {
    proposals.push_back({
        {"rule", p.rule},
        {"sequence", p.sequence},
        {"eventType", p.event_type},
        {"taskId", p.task_id},
        {"taskTitle", text_or_null(p.task_title)},
        {"projectId", p.project_id},
        {"projectName", text_or_null(p.project_name)},
        {"currentWorkflowStateId", text_or_null(p.current_workflow_state_id)},
        {"action", p.action},
        {"workflowStateId", text_or_null(p.workflow_state_id)},
        {"workflowStateLabel", text_or_null(p.workflow_state_label)},
        {"workflowBehavior", text_or_null(p.workflow_behavior)},
        {"proposedNextActions", p.proposed_next_actions},
        {"dryRun", p.dry_run},
        {"applied", p.applied},
        {"reason", text_or_null(p.reason)},
    });
  }
  return {
      {"rule", report.rule},
      {"cursor", report.cursor},
      {"hasMore", report.has_more},
      {"changesRead", report.changes_read},
      {"fullRefreshRequired", report.full_refresh_required},
      {"dryRun", report.dry_run},
      {"appliedCount", report.applied_count},
      {"proposals", std::move(proposals)},
  };
}

}  // namespace korvella::core::automation
