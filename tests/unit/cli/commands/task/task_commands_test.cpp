/*
 * Tests the task commands from the tree definition through help text to the records and refusals.
 * Most tests call the parsed helper, which runs one line and hands back a copy of its record; help
 * tests use expect_in_order on the printed text. The records hold what was typed, with numbers and
 * a few enums converted, so ids, dates, scopes and priorities are not judged at this stage.
 * Conflicts, repeats and missing arguments are judged, and each line in the closing table must
 * exit with code 2.
 */
#include "cli/commands/task/task_commands.hpp"

#include <gtest/gtest.h>

#include "cli/command_tree.hpp"
#include "cli/definition_check.hpp"
#include "support/parse_run.hpp"

namespace korvella::cli {
namespace {

using testing::parse_cli;
using testing::ParseRun;
using Line = std::vector<std::string>;

// Parses a line and returns its record by value, because the ParseRun is local and ends here. Args
// must be the record type of the command on the line. ASSERT cannot be used in a function that
// returns a value, so a failed parse is recorded with EXPECT and a default record is returned; the
// caller goes on, and its own checks may then fail as well.
template <class Args>
Args parsed(Line line) {
  ParseRun r = parse_cli(line);
  EXPECT_TRUE(r.parsed()) << r.err;
  if (!r.parsed()) return Args{};
  return r.command().args<Args>();
}

// Where each text first appears in `text`, in order; fails at the first one
// missing or out of order.
void expect_in_order(const std::string& text, std::initializer_list<std::string_view> items) {
  // Each search starts just past the previous match, so an item that appears only earlier counts
  // as missing. Matching is by plain substring, so a short word such as "set" may also be found
  // inside a longer one. ASSERT leaves this helper but not the calling test, which carries on with
  // its next check.
  std::size_t last = 0;
  for (std::string_view item : items) {
    const std::size_t at = text.find(item, last);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << item << "\n" << text;
    last = at + item.size();
  }
}

TEST(TaskCommands, TheTreeIsSound) {
  // The definitions are checked for the whole command tree, and any problem found is printed on
  // failure.
  EXPECT_EQ(definition_problems(define_cli()), std::vector<std::string>{});
}

TEST(TaskCommands, HelpListsTheSubcommandsInOrder) {
  expect_in_order(
      parse_cli({"task", "--help"}).out,
      {"list", "get", "add", "set", "done", "reopen", "cancel", "skip", "pause", "resume", "block", "unblock",
       "rm", "repair-recurrence", "reorder", "relation", "attach", "comment"});
  expect_in_order(parse_cli({"task", "relation", "--help"}).out, {"list", "add", "rm"});
  expect_in_order(parse_cli({"task", "attach", "--help"}).out, {"add", "get", "rm"});
  expect_in_order(parse_cli({"task", "comment", "--help"}).out, {"list", "add", "set", "rm"});
  // The search is case-sensitive: both upper-case placeholders have to appear first, then the two
  // descriptions in the same order.
  expect_in_order(parse_cli({"task", "attach", "rm", "--help"}).out,
                  {"TASK_ID", "ATTACHMENT_ID", "The task id", "The attachment id"});
}

TEST(TaskCommands, BlockAndUnblockShareOneUpdateButWriteOppositeFlags) {
  // Both commands fill the same record type, so swapped handlers would not show in a parsed
  // record. Comparing the handler functions is what catches it.
  EXPECT_TRUE(parse_cli({"task", "block", "T"}).command().spec()->handler.runs(&run_task_mark_blocked));
  EXPECT_TRUE(parse_cli({"task", "unblock", "T"}).command().spec()->handler.runs(&run_task_mark_unblocked));
}

TEST(TaskCommands, SingleIdCommandsTakeTheIdAsTyped) {
  for (std::string_view name :
       {"get", "done", "reopen", "cancel", "skip", "pause", "resume", "block", "unblock"}) {
    EXPECT_EQ(parsed<TaskIdArgs>({"task", std::string(name), "not-a-uuid"}).id, "not-a-uuid") << name;
    // An empty string still counts as an argument, so it parses and reaches the record as an empty
    // id.
    EXPECT_EQ(parsed<TaskIdArgs>({"task", std::string(name), ""}).id, "") << name;
    // After "--" a leading dash is plain text. Without it, "-x" is taken for an option and
    // refused, as the closing table shows.
    EXPECT_EQ(parsed<TaskIdArgs>({"task", std::string(name), "--", "-x"}).id, "-x") << name;
  }
  ParseRun dry = parse_cli({"task", "done", "T", "--dry-run"});
  ASSERT_TRUE(dry.parsed()) << dry.err;
  // The dry-run switch may follow the command but is stored with the globals, not in the task
  // record.
  EXPECT_TRUE(dry.cli().globals.dry_run);
}

TEST(TaskCommands, AddKeepsEveryValueAsTyped) {
  // A project is the one thing "add" cannot do without; the remaining fields stay empty.
  const TaskAddArgs bare = parsed<TaskAddArgs>({"task", "add", "--project", "P"});
  EXPECT_EQ(bare.project, "P");
  EXPECT_FALSE(bare.section || bare.workflow_state || bare.assignee_user || bare.assignee_agent ||
               bare.parent || bare.due || bare.duration || bare.priority || bare.recur);
  EXPECT_TRUE(bare.label.empty());

  // Labels pile up in typed order and repeats are kept, giving {a, b, a}.
  EXPECT_EQ(
      parsed<TaskAddArgs>({"task", "add", "--project", "P", "--label", "a", "--label", "b", "--label", "a"})
          .label,
      (std::vector<std::string>{"a", "b", "a"}));
  // A comma does not separate labels: "a,b" is one label.
  EXPECT_EQ(parsed<TaskAddArgs>({"task", "add", "--project", "P", "--label", "a,b"}).label,
            (std::vector<std::string>{"a,b"}));
  // A second name for --workflow-state that fills the same field. Using both names on one line is
  // refused, and the help leaves this one out.
  EXPECT_EQ(parsed<TaskAddArgs>({"task", "add", "--project", "P", "--workflow-state-id", "S"}).workflow_state,
            "S");
  EXPECT_EQ(parsed<TaskAddArgs>({"task", "add", "--project", "P", "--duration", "90"}).duration, 90);
  // The duration is a signed number and its sign is not checked here.
  EXPECT_EQ(parsed<TaskAddArgs>({"task", "add", "--project", "P", "--duration=-15"}).duration, -15);

  // None of these words is checked against a list of allowed values, so later code must be ready
  // for text it doesn't know.
  const TaskAddArgs loose = parsed<TaskAddArgs>(
      {"task", "add", "--project", "P", "--priority", "urgent", "--recur", "Hourly", "--due", "tomorrow"});
  EXPECT_EQ(loose.priority, "urgent");
  EXPECT_EQ(loose.recur, "Hourly");
  EXPECT_EQ(loose.due, "tomorrow");
}

TEST(TaskCommands, SetFlagsStayOffAndTextsStayAsTyped) {
  const TaskSetArgs bare = parsed<TaskSetArgs>({"task", "set", "T"});
  EXPECT_EQ(bare.id, "T");
  // Setting and clearing are separate flags, so both off means the line said nothing about that
  // field. For example, blocked and no_blocked are both false here, which differs from an explicit
  // --no-blocked.
  EXPECT_FALSE(bare.clear_assignee || bare.clear_parent || bare.blocked || bare.no_blocked ||
               bare.clear_labels);
  EXPECT_FALSE(bare.project || bare.scope || bare.duration);
  EXPECT_TRUE(bare.label.empty());

  const TaskSetArgs full =
      parsed<TaskSetArgs>({"task", "set", "T", "--scope", "EntireSeries", "--due", "2026-06-05T14:00:00Z",
                           "--assignee-user", "U", "--no-blocked", "--clear-labels", "--clear-parent"});
  EXPECT_EQ(full.scope, "EntireSeries");
  EXPECT_EQ(full.due, "2026-06-05T14:00:00Z");
  EXPECT_EQ(full.assignee_user, "U");
  // Naming an assignee does not turn the clearing flag on; typing both would be a usage error.
  EXPECT_FALSE(full.clear_assignee);
  EXPECT_TRUE(full.no_blocked && full.clear_labels && full.clear_parent);
}

TEST(TaskCommands, RemovalReorderAndRepairRecords) {
  // The option stands before the id here and after it two checks later; both orders work.
  const TaskRmArgs rm = parsed<TaskRmArgs>({"task", "rm", "--scope", "EntireSeries", "T"});
  EXPECT_EQ(rm.id, "T");
  EXPECT_EQ(rm.scope, "EntireSeries");
  EXPECT_FALSE(parsed<TaskRmArgs>({"task", "rm", "T"}).scope);
  // Scope is free text, so "all" parses as readily as "EntireSeries".
  EXPECT_EQ(parsed<TaskRmArgs>({"task", "rm", "T", "--scope", "all"}).scope, "all");

  // The first id is the parent and the rest are the new order, with the repeated "A" kept. At
  // least one id must follow the parent.
  const TaskReorderArgs reorder = parsed<TaskReorderArgs>({"task", "reorder", "P", "A", "A", "B"});
  EXPECT_EQ(reorder.parent, "P");
  EXPECT_EQ(reorder.ids, (std::vector<std::string>{"A", "A", "B"}));
  // "--" covers just the words after it, so the parent is still read normally and "-X" becomes an
  // id.
  EXPECT_EQ(parsed<TaskReorderArgs>({"task", "reorder", "P", "--", "-X"}).ids,
            (std::vector<std::string>{"-X"}));

  const TaskRepairRecurrenceArgs repair =
      parsed<TaskRepairRecurrenceArgs>({"task", "repair-recurrence", "T", "--from", "S"});
  EXPECT_EQ(repair.id, "T");
  EXPECT_EQ(repair.from, "S");
}

TEST(TaskCommands, RelationAttachAndCommentRecords) {
  // Position decides the direction of the relation: S is the source and T the target. The kind is
  // kept as text and must be given.
  const TaskRelationAddArgs relation =
      parsed<TaskRelationAddArgs>({"task", "relation", "add", "S", "T", "--kind", "blocks"});
  EXPECT_EQ(relation.source_task_id, "S");
  EXPECT_EQ(relation.target_task_id, "T");
  EXPECT_EQ(relation.kind, "blocks");
  // The task comes first and the relation second, so "R" is the relation.
  EXPECT_EQ(parsed<TaskRelationRmArgs>({"task", "relation", "rm", "T", "R"}).relation_id, "R");
  EXPECT_EQ(parsed<TaskRelationListArgs>({"task", "relation", "list", "T"}).task_id, "T");

  const TaskAttachAddArgs add =
      parsed<TaskAttachAddArgs>({"task", "attach", "add", "T", "--file", "dir/a b.txt"});
  // The path is one argument, so the space inside it is kept.
  EXPECT_EQ(add.file, std::filesystem::path("dir/a b.txt"));
  EXPECT_FALSE(add.content_type);
  // A single space is kept as a given content type, which is different from leaving the option
  // out.
  EXPECT_EQ(parsed<TaskAttachAddArgs>({"task", "attach", "add", "T", "--file", "f", "--content-type", " "})
                .content_type,
            " ");
  // Unlike --content-type above, --out is required: the same line without it is in the table of
  // errors.
  const TaskAttachGetArgs get = parsed<TaskAttachGetArgs>({"task", "attach", "get", "T", "A", "--out", "o"});
  EXPECT_EQ(get.attachment_id, "A");
  EXPECT_EQ(get.out, std::filesystem::path("o"));
  const TaskAttachRmArgs attach_rm = parsed<TaskAttachRmArgs>({"task", "attach", "rm", "T", "A"});
  EXPECT_EQ(attach_rm.task_id, "T");
  EXPECT_EQ(attach_rm.attachment_id, "A");

  EXPECT_EQ(parsed<TaskCommentAddArgs>({"task", "comment", "add", "T"}).task_id, "T");
  const TaskCommentSetArgs set = parsed<TaskCommentSetArgs>({"task", "comment", "set", "T", "C"});
  const TaskCommentRmArgs rm = parsed<TaskCommentRmArgs>({"task", "comment", "rm", "T", "C"});
  // The two records hold the same pair of ids, so equal fields cannot tell one command from the
  // other. The specs are compared for that reason.
  EXPECT_EQ(set.task_id, rm.task_id);
  EXPECT_EQ(set.comment_id, rm.comment_id);
  EXPECT_NE(parse_cli({"task", "comment", "set", "T", "C"}).command().spec(),
            parse_cli({"task", "comment", "rm", "T", "C"}).command().spec());
}

TEST(TaskCommands, ListFiltersAndSort) {
  const TaskListArgs bare = parsed<TaskListArgs>({"task", "list"});
  EXPECT_FALSE(bare.all || bare.contains || bare.project || bare.section || bare.label || bare.sort);
  // "Inbox" and "Work" are plain text to the parser. The section goes with a project, since
  // --section on its own is refused below.
  const TaskListArgs full =
      parsed<TaskListArgs>({"task", "list", "--all", "--project", "Inbox", "--section", "S", "--contains",
                            "milk", "--label", "Work", "--sort", "title"});
  EXPECT_TRUE(full.all);
  EXPECT_EQ(full.section, "S");
  EXPECT_EQ(full.sort, TitleSortArg::title);
}

TEST(TaskCommands, UsageErrorsExitWithTwo) {
  // An empty value still counts as given, so --assignee-user "" clashes with --clear-assignee.
  // Flags take no value and may not be repeated, which rules out --blocked=yes and a doubled
  // --blocked. 2147483648 is one more than a signed 32-bit duration can hold.
  const std::vector<Line> lines = {
      {"task"},
      {"task", "relation"},
      {"task", "attach"},
      {"task", "comment"},
      {"task", "Get", "T"},
      {"task", "ls"},
      {"task", "get"},
      {"task", "done", "T", "U"},
      {"task", "done", "T", "--project", "P"},
      {"task", "get", "-x"},
      {"task", "add"},
      {"task", "add", "--project", "P", "--workflow-state", "S", "--workflow-state-id", "S2"},
      {"task", "add", "--project", "P", "--assignee-user", "U", "--assignee-agent", "A"},
      {"task", "add", "--project", "P", "--duration", "2147483648"},
      {"task", "add", "--project", "P", "--duration", "1.5"},
      {"task", "add", "--project", "P", "--project", "Q"},
      {"task", "add", "--project", "P", "Title on the command line"},
      {"task", "add", "--project"},
      {"task", "set", "--project", "P"},
      {"task", "set", "T", "U"},
      {"task", "set", "T", "--blocked", "--no-blocked"},
      {"task", "set", "T", "--label", "a", "--clear-labels"},
      {"task", "set", "T", "--clear-assignee", "--assignee-user", ""},
      {"task", "set", "T", "--assignee-agent", "A", "--clear-assignee"},
      {"task", "set", "T", "--assignee-agent", "A", "--assignee-user", "U"},
      {"task", "set", "T", "--parent", "P", "--clear-parent"},
      {"task", "set", "T", "--blocked=yes"},
      {"task", "set", "T", "--blocked", "--blocked"},
      {"task", "rm"},
      {"task", "rm", "T", "U"},
      {"task", "rm", "T", "--scope", "a", "--scope", "b"},
      {"task", "reorder"},
      {"task", "reorder", "P"},
      {"task", "repair-recurrence", "T"},
      {"task", "relation", "add", "S", "T"},
      {"task", "attach", "add", "T"},
      {"task", "attach", "get", "T", "A"},
      {"task", "attach", "rm", "T"},
      {"task", "attach", "rm", "T", "A", "B"},
      {"task", "comment", "add", "T", "body"},
      {"task", "list", "--section", "S"},
      {"task", "list", "--sort", "name"},
  };
  for (const Line& line : lines) {
    ParseRun r = parse_cli(line);
    // PrintToString puts each word in quotes, so an empty argument is still visible in the
    // message. The first line that parses ends the test, and the lines after it are not tried.
    ASSERT_FALSE(r.parsed()) << ::testing::PrintToString(line);
    EXPECT_EQ(r.exit_code(), 2) << ::testing::PrintToString(line);
  }
}

TEST(TaskCommands, HiddenSecondNameIsNeverShown) {
  const std::string add_help = parse_cli({"task", "add", "--help"}).out;
  // The shown name is also the start of the hidden one, so this search alone would match either.
  // The next check is what proves the hidden name is absent.
  EXPECT_NE(add_help.find("--workflow-state"), std::string::npos);
  EXPECT_EQ(add_help.find("--workflow-state-id"), std::string::npos);
  EXPECT_EQ(parse_cli({"task", "set", "--help"}).out.find("--workflow-state-id"), std::string::npos);
}

}  // namespace
}  // namespace korvella::cli
