/*
 * Checks how a page of sync changes becomes a report of proposed workflow states, and how that
 * report is written as JSON. A change must first resolve to the event type `TaskCreated` and name
 * a listed task; the task leads to its project, and the project's states give the one to propose.
 * What cannot be set still yields a proposal, with the action `skip` or `keepWorkflowState`. The
 * small builders below make records that pass all of these steps by default, so each test spells
 * out just what it changes.
 */
#include "core/automation/automation_rules.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace korvella::core::automation {
namespace {

using nlohmann::json;

// With the defaults this is a task creation: surface `tasks`, operation `0` and no sent event
// type, so the type has to be derived.
records::SyncChange change(std::int64_t sequence, std::string entity, std::string operation = "0",
                           std::string event_type = "", std::string surface = "tasks") {
  return {.sequence = sequence,
          .surface = std::move(surface),
          .entity_id = std::move(entity),
          .operation = std::move(operation),
          .event_type = std::move(event_type),
          .occurred_at = "2026-03-13T09:00:00Z"};
}

// The cursor 42 and has_more=true differ from what a resync reports, 0 and false, so the tests can
// tell values passed through from values reset.
records::SyncChanges page(std::vector<records::SyncChange> changes) {
  return {.cursor = 42, .has_more = true, .changes = std::move(changes), .resync_required = std::nullopt};
}

// The label is JSON rather than text so that a test can pass null for one that could not be read.
// `NotReady` is the default because states with another behavior are not candidates.
json state(const char* id, json label, bool is_default = false, const char* behavior = "NotReady") {
  return {{"id", id}, {"label", std::move(label)}, {"behavior", behavior}, {"isDefault", is_default}};
}

json project(const char* id, json name, json states, bool workflow = true) {
  return {{"id", id},
          {"name", std::move(name)},
          {"workflowEnabled", workflow},
          {"workflowStates", std::move(states)}};
}

// `project` is the project's name as the task carries it, separate from the name in the project
// record; tests use the two to see which one is taken.
json task(const char* id, json project_id, json project_name = nullptr, json workflow_state = nullptr) {
  return {{"id", id},
          {"projectId", std::move(project_id)},
          {"project", std::move(project_name)},
          {"title", std::string("Title of ") + id},
          {"workflowStateId", std::move(workflow_state)}};
}

// A sent type that is not blank is returned untouched, even with a leading blank. Otherwise `0` or
// `Created` means created, `2` or `Deleted` means deleted, and other operations count as updates,
// among them `7` and the lower-case `created`. A projects change gives `ProjectChanged` even for
// operation `0`, and an unknown surface gives empty text. Blank includes U+2003.
TEST(ChangeEventTypeTest, SentTypeWinsUnlessBlankThenSurfaceAndOperationDecide) {
  struct Case {
    const char* surface;
    const char* operation;
    const char* sent;
    const char* expected;
  };
  const Case cases[] = {
      {"tasks", "0", "", "TaskCreated"},
      {"tasks", "Created", " \t", "TaskCreated"},
      {"tasks", "1", "", "TaskUpdated"},
      {"tasks", "created", "", "TaskUpdated"},
      {"tasks", "Deleted", "", "TaskDeleted"},
      {"calendar", "0", "", "CalendarBlockCreated"},
      {"calendar", "2", "\u2003", "CalendarBlockDeleted"},
      {"calendar", "7", "", "CalendarBlockUpdated"},
      {"projects", "0", "", "ProjectChanged"},
      {"habits", "0", "", ""},
      {"tasks", "1", " TaskCreated", " TaskCreated"},
      {"projects", "1", "TaskCreated", "TaskCreated"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(change_event_type(change(1, "t", c.operation, c.sent, c.surface)), c.expected)
        << c.surface << "/" << c.operation << "/" << c.sent;
  }
}

TEST(EvaluateAutomationRulesTest, OnlyTaskCreationsOfListedTasksAreProposedInFeedOrder) {
  const std::vector<json> tasks = {task("t1", "p1"), task("t2", "p1")};
  const std::vector<json> projects = {project("p1", "Inbox", json::array({state("s1", "Needs evaluation")}))};
  // Only changes 5 and 10 survive. Change 7 fails because ` TaskCreated` keeps its blank and so
  // does not equal the type; change 10 passes despite operation `9` because its sent type wins.
  const auto report = evaluate_automation_rules(page({
                                                    change(5, "t2"),
                                                    change(6, "t1", "1"),                  // an update
                                                    change(7, "t1", "1", " TaskCreated"),  // blank before
                                                    change(8, "t1", "0", "", "projects"),  // another surface
                                                    change(9, "gone"),                     // no longer listed
                                                    change(10, "t1", "9", "TaskCreated"),
                                                }),
                                                tasks, projects, std::nullopt, false);
  // Counts every change on the page, also the four that lead to no proposal.
  EXPECT_EQ(report.changes_read, 6u);
  EXPECT_EQ(report.cursor, 42);
  EXPECT_TRUE(report.has_more);
  // The last argument was false, which makes this a dry run; passing true clears the flag.
  EXPECT_TRUE(report.dry_run);
  ASSERT_EQ(report.proposals.size(), 2u);
  // `t2` comes first because the feed has it first, although the task list starts with `t1`.
  EXPECT_EQ(report.proposals[0].task_id, "t2");
  EXPECT_EQ(report.proposals[0].sequence, 5);
  EXPECT_EQ(report.proposals[1].task_id, "t1");
  EXPECT_EQ(report.proposals[1].sequence, 10);
  for (const auto& p : report.proposals) {
    EXPECT_EQ(p.action, "setWorkflowState");
    EXPECT_EQ(p.workflow_state_id, "s1");
    EXPECT_EQ(p.project_name, "Inbox");  // from the project, the task view had none
    EXPECT_FALSE(p.applied);
    EXPECT_TRUE(p.dry_run);
    EXPECT_EQ(p.reason, std::nullopt);
    EXPECT_EQ(p.proposed_next_actions.size(), 2u);
  }
}

// Three rules run in turn over the NotReady states: the first whose label names evaluation, else
// the first that is not the default, else the first of all.
TEST(EvaluateAutomationRulesTest, TheEvaluationStateIsChosenByLabelThenNotDefaultThenFirst) {
  struct Case {
    const char* name;
    json states;
    std::optional<std::string> chosen;
  };
  // Labels are matched by containment after normalising: `NEEDS_EVAL-U ATION` becomes
  // `needsevaluation`, which holds `evaluation`. A null label only fails the label rule; its state
  // can still be picked by the later ones. A chosen state without an id counts as no state at all.
  const Case cases[] = {
      {"not default wins without a label",
       json::array({state("inbox", "Inbox", true), state("triage", "Triage")}), "triage"},
      {"a label naming evaluation wins over both",
       json::array(
           {state("inbox", "Inbox", true), state("triage", "Triage"), state("eval", "Needs evaluation")}),
       "eval"},
      // "toevaluate" holds none of the words: the label rule passes it over.
      {"the words are matched, not their stems",
       json::array({state("inbox", "Inbox", true), state("triage", "Triage"), state("eval", "To evaluate")}),
       "triage"},
      {"labels normalised: blanks, dashes, underscores gone, case folded",
       json::array({state("a", "Backlog"), state("b", "NEEDS_EVAL-U ATION")}), "b"},
      {"the French word, accented", json::array({state("a", "Backlog"), state("b", "\u00c0 \u00e9valuer")}),
       "b"},
      {"only NotReady states are candidates",
       json::array({state("ready", "Evaluation", false, "Ready"), state("nr", "Later", true)}), "nr"},
      {"all default: the first", json::array({state("x", nullptr, true), state("y", "Y", true)}), "x"},
      {"an unreadable label is passed over by the label rule",
       json::array({state("x", nullptr, false), state("y", "Evaluation")}), "y"},
      {"no NotReady state", json::array({state("r", "Evaluation", false, "Ready")}), std::nullopt},
      {"no states", json::array(), std::nullopt},
      {"the chosen state has no id", json::array({json{{"label", "Evaluation"}, {"behavior", "NotReady"}}}),
       std::nullopt},
  };
  for (const Case& c : cases) {
    const std::vector<json> tasks = {task("t1", "p1")};
    const std::vector<json> projects = {project("p1", "P", c.states)};
    const auto report =
        evaluate_automation_rules(page({change(1, "t1")}), tasks, projects, std::nullopt, false);
    // The proposal exists even when no state was found, so a skipped task shows up in the report
    // with its reason.
    ASSERT_EQ(report.proposals.size(), 1u) << c.name;
    const auto& p = report.proposals[0];
    EXPECT_EQ(p.workflow_state_id, c.chosen) << c.name;
    EXPECT_EQ(p.action, c.chosen ? "setWorkflowState" : "skip") << c.name;
    if (!c.chosen) {
      EXPECT_EQ(p.reason, "project workflow is disabled or has no NotReady evaluation state") << c.name;
      EXPECT_TRUE(p.proposed_next_actions.empty()) << c.name;
      EXPECT_EQ(p.workflow_behavior, std::nullopt) << c.name;
    }
  }
}

TEST(EvaluateAutomationRulesTest, DisabledWorkflowMissingProjectAndTheCurrentStateAreNotSet) {
  // All projects share this usable state, so a skip below comes from the disabled workflow or the
  // missing project, not from the states.
  const json states = json::array({state("s1", "Evaluation")});
  const std::vector<json> tasks = {task("off", "p-off"), task("lost", "p-missing", "Old name"),
                                   task("there", "p1", nullptr, "s1"), task("no-project", nullptr)};
  const std::vector<json> projects = {project("p-off", "Off", states, false), project("p1", nullptr, states)};
  const auto report = evaluate_automation_rules(
      page({change(1, "off"), change(2, "lost"), change(3, "there"), change(4, "no-project")}), tasks,
      projects, std::nullopt, true);
  ASSERT_EQ(report.proposals.size(), 4u);
  EXPECT_EQ(report.proposals[0].action, "skip");
  EXPECT_EQ(report.proposals[1].action, "skip");
  // With no project record to read, the name falls back to the one on the task.
  EXPECT_EQ(report.proposals[1].project_name, "Old name");
  // The task already holds `s1`, the state the rules select, so there is nothing to set; the label
  // is still reported.
  EXPECT_EQ(report.proposals[2].action, "keepWorkflowState");
  EXPECT_EQ(report.proposals[2].reason, "task is already in the selected evaluation state");
  EXPECT_EQ(report.proposals[2].workflow_state_label, "Evaluation");
  EXPECT_EQ(report.proposals[2].project_name, std::nullopt);  // neither name opened
  // A null project id turns into empty text rather than an absent value.
  EXPECT_EQ(report.proposals[3].project_id, "");
  EXPECT_FALSE(report.dry_run);
  EXPECT_FALSE(report.proposals[0].dry_run);
  // Evaluation only proposes: the count stays 0 even though this is not a dry run.
  EXPECT_EQ(report.applied_count, 0u);
}

// A task passes if the restriction equals its project id, the name it carries or the name in the
// project record. Both sides are lower-cased beyond ASCII, so the Greek capitals on task `b` match
// the small letters.
TEST(EvaluateAutomationRulesTest, TheProjectRestrictionComparesIdsAndOpenedNamesLowerCased) {
  const json states = json::array({state("s1", "Evaluation")});
  const std::vector<json> tasks = {task("a", "p-a"), task("b", "p-b", "\u03a3\u03a0\u0399\u03a4\u0399"),
                                   task("c", "P-C")};
  const std::vector<json> projects = {project("p-a", "Inbox", states), project("p-b", "other", states)};
  // Runs the same three changes under one restriction and returns the task ids proposed, in feed
  // order.
  const auto ids = [&](std::optional<std::string> restriction) {
    const auto report = evaluate_automation_rules(page({change(1, "a"), change(2, "b"), change(3, "c")}),
                                                  tasks, projects, restriction, false);
    std::vector<std::string> out;
    for (const auto& p : report.proposals) out.push_back(p.task_id);
    return out;
  };
  using Ids = std::vector<std::string>;
  EXPECT_EQ(ids("  inbox \t"), Ids{"a"});
  EXPECT_EQ(ids("P-A"), Ids{"a"});
  EXPECT_EQ(ids("p-c"), Ids{"c"});  // the task's project id, no project listed
  EXPECT_EQ(ids("\u03c3\u03c0\u03b9\u03c4\u03b9"), Ids{"b"});
  EXPECT_EQ(ids("OTHER"), Ids{"b"});
  EXPECT_EQ(ids("nowhere"), Ids{});
  // A restriction of blanks alone, U+2003 included, is the same as none.
  EXPECT_EQ(ids(" \u2003 "), (Ids{"a", "b", "c"}));
  EXPECT_EQ(ids(std::nullopt), (Ids{"a", "b", "c"}));
}

// The page holds a change that would otherwise be proposed, plus cursor 42 and has_more=true. None
// of it reaches the report, so the refresh starts from cursor 0; only the dry-run flag still
// follows the argument.
TEST(EvaluateAutomationRulesTest, AResyncReportsNothingButTheRefresh) {
  records::SyncChanges resync = page({change(1, "t1")});
  resync.resync_required = true;
  const std::vector<json> tasks = {task("t1", "p1")};
  const auto report = evaluate_automation_rules(resync, tasks, {}, std::nullopt, true);
  EXPECT_TRUE(report.full_refresh_required);
  EXPECT_EQ(report.cursor, 0);
  EXPECT_FALSE(report.has_more);
  EXPECT_EQ(report.changes_read, 0u);
  EXPECT_FALSE(report.dry_run);
  EXPECT_TRUE(report.proposals.empty());
}

TEST(SerializeAutomationReportTest, EveryKeyPresentAbsentTextsNull) {
  // Fields left unset here show their defaults in the output: dryRun is true, the optional texts
  // become null, and projectId is empty text instead of null.
  AutomationReport report;
  report.cursor = 9;
  report.applied_count = 1;
  AutomationProposal proposal;
  proposal.sequence = 3;
  proposal.event_type = "TaskCreated";
  proposal.task_id = "t";
  proposal.action = "skip";
  report.proposals.push_back(proposal);
  const json out = serialize_automation_report(report);
  // The whole text is compared, so a new or renamed key fails here; the JSON library sorts the
  // keys, which fixes their order.
  EXPECT_EQ(out.dump(),
            R"({"appliedCount":1,"changesRead":0,"cursor":9,"dryRun":true,"fullRefreshRequired":false,)"
            R"("hasMore":false,"proposals":[{"action":"skip","applied":false,"currentWorkflowStateId":null,)"
            R"("dryRun":true,"eventType":"TaskCreated","projectId":"","projectName":null,)"
            R"("proposedNextActions":[],"reason":null,"rule":"captured_needs_evaluation","sequence":3,)"
            R"("taskId":"t","taskTitle":null,"workflowBehavior":null,"workflowStateId":null,)"
            R"("workflowStateLabel":null}],"rule":"captured_needs_evaluation"})");
}

}  // namespace
}  // namespace korvella::core::automation
