/*
 * Builds the `task` command tree as data. define_task puts together the specs made by the builders
 * above it, the one-id commands made by id_command, and the three nested trees for relations,
 * attachments and comments. Each argument entry points at a member of a record from task_args.hpp,
 * and the handler in the same spec takes that record, so the two must change together. Rules
 * between options are written here as well, through requires_args and conflicts_with, which refer
 * to other entries by their id (`clear_parent`) and not by the typed flag (`--clear-parent`).
 */
#include "cli/commands/task/task_commands.hpp"

#include "cli/commands/task/task_subcommand_specs.hpp"

namespace korvella::cli {
namespace {

// The words accepted by `task list --sort`. A further sort field needs an enum value and a row
// here; the option itself is optional, so leaving it out means no local sort was asked for.
constexpr ChoiceName<TitleSortArg> k_title_sort[] = {{TitleSortArg::title, "title"}};

// The commands that take one task id and nothing else of their own.
CommandSpec id_command(std::string_view name, std::string_view about, CommandHandler handler,
                       std::string_view id_help = "The task id") {
  // All commands made here fill the same TaskIdArgs, so a member added to it reaches every one of
  // them. The texts come in as views and the spec keeps a view of its help, so pass string
  // literals: a temporary string would be gone before the help is shown.
  return CommandSpec{
      .name = name,
      .about = about,
      .args = {{.id = "id", .field = &TaskIdArgs::id, .help = id_help, .positional = true, .required = true}},
      .handler = std::move(handler),
  };
}

// No option is required, so a bare `task list` is valid and shows open tasks. The dependency
// between section and project runs one way: `--project P` stands alone, while `--section S`
// without a project is refused. The two also match differently, since a project may be given by id
// or by name but a section only by its exact id.
CommandSpec list_spec() {
  // Entries with a value_name take a value; `all` has none because it fills a bool and is a plain
  // switch.
  return CommandSpec{
      .name = "list",
      .about = "List tasks (titles decrypted locally)",
      .args =
          {
              {.id = "all",
               .field = &TaskListArgs::all,
               .help = "Include completed tasks (default: only open)"},
              {.id = "contains",
               .field = &TaskListArgs::contains,
               .help = "Filter by a case-insensitive substring of the decrypted title",
               .value_name = "TEXT"},
              {.id = "project",
               .field = &TaskListArgs::project,
               .help = "Filter by project id or decrypted project name (case-insensitive)",
               .value_name = "PROJECT"},
              {.id = "section",
               .field = &TaskListArgs::section,
               .help = "Filter by an exact project section id. Requires --project",
               .value_name = "SECTION_ID",
               .requires_args = {"project"}},
              {.id = "label",
               .field = &TaskListArgs::label,
               .help = "Filter by a decrypted label name (case-insensitive)",
               .value_name = "LABEL"},
              {.id = "sort",
               .field = &TaskListArgs::sort,
               .help = "Sort locally after decrypting content",
               .value_name = "FIELD"},
          },
      .handler = &run_task_list,
  };
}

// Only project is required, which is why TaskAddArgs holds it as a plain string while the other
// single values are optional. The title and details have no entry here on purpose: arguments can
// show up in shell history and process listings, so content comes in through standard input or a
// file.
CommandSpec add_spec() {
  // `label` fills a vector, so `--label A --label B` gives both ids in one list. `priority` and
  // `recur` fill strings, and no choice table in this file stands behind them: the words in their
  // help are for the reader, unlike the values of `--sort`. `workflow_state` also answers to
  // `--workflow-state-id`, so renaming its id does not remove that second spelling.
  return CommandSpec{
      .name = "add",
      .about =
          "Create a task. The title (first line) + details (rest) come from stdin or --content-file; "
          "metadata comes from flags. Content is never a command argument",
      .args =
          {
              {.id = "project",
               .field = &TaskAddArgs::project,
               .help = "Project id to file under (REQUIRED). List boards with `korvella project list`. "
                       "Without it "
                       "a task would silently default to Inbox and miss its intended board \u2014 so it is "
                       "mandatory",
               .value_name = "PROJECT",
               .required = true},
              {.id = "section",
               .field = &TaskAddArgs::section,
               .help = "Project section id within the project",
               .value_name = "SECTION"},
              {.id = "workflow_state",
               .field = &TaskAddArgs::workflow_state,
               .help = "Project workflow-state id",
               .value_name = "STATE",
               .hidden_long_names = {"workflow-state-id"}},
              {.id = "assignee_user",
               .field = &TaskAddArgs::assignee_user,
               .help = "Assignee user id",
               .value_name = "USER"},
              {.id = "assignee_agent",
               .field = &TaskAddArgs::assignee_agent,
               .help = "Assignee agent id (KV-11) \u2014 one of YOUR agents (e.g. self-assign). Mutually "
                       "exclusive with --assignee-user",
               .value_name = "AGENT",
               .conflicts_with = {"assignee_user"}},
              {.id = "parent",
               .field = &TaskAddArgs::parent,
               .help = "Parent task id (makes this a subtask)",
               .value_name = "PARENT"},
              {.id = "due",
               .field = &TaskAddArgs::due,
               .help = "Due date/time, ISO-8601",
               .value_name = "ISO"},
              {.id = "duration",
               .field = &TaskAddArgs::duration,
               .help = "Estimated duration in minutes",
               .value_name = "MINUTES"},
              {.id = "priority",
               .field = &TaskAddArgs::priority,
               .help = "Priority: Low | Medium | High | Critical",
               .value_name = "LEVEL"},
              {.id = "label",
               .field = &TaskAddArgs::label,
               .help =
                   "Label id to assign (repeatable). In an ORGANIZATION project, pass an org label id "
                   "(`label list --org <ORG>`); it is made available in the project automatically when the "
                   "account is an org admin. `label list --org <ORG> --project <PROJECT>` lists the ones "
                   "the project already carries, which any member may apply",
               .value_name = "LABEL"},
              {.id = "recur",
               .field = &TaskAddArgs::recur,
               .help = "Recurrence: Daily | Weekly | Monthly | Yearly",
               .value_name = "FREQ"},
          },
      .handler = &run_task_add,
  };
}

// An option left out means "keep the current value", so removing something needs a flag of its
// own. Labels show why: the list is empty both when `--label` is missing and when nothing should
// remain, so only `--clear-labels` can ask for an empty set. The list replaces what was there: on
// a task with labels A and B, `--label A` leaves A alone.
CommandSpec set_spec() {
  // Each clashing pair is written once, on one of its two entries: `parent` names `clear_parent`,
  // but `clear_parent` does not name `parent`. Look at both ends before adding or dropping a rule.
  // The three assignee options exclude one another, which takes two entries: the agent option
  // names the other two, and the clear flag names the user option. `blocked` and `no_blocked` are
  // two switches so that neither one typed can mean "leave the flag alone".
  return CommandSpec{
      .name = "set",
      .about =
          "Update a task. New title/details come from piped stdin or --content-file (omit to keep); "
          "metadata comes from flags. Applies immediately unless --dry-run",
      .args =
          {
              {.id = "id",
               .field = &TaskSetArgs::id,
               .help = "The task id to update",
               .positional = true,
               .required = true},
              {.id = "project", .field = &TaskSetArgs::project, .value_name = "PROJECT"},
              {.id = "section", .field = &TaskSetArgs::section, .value_name = "SECTION"},
              {.id = "workflow_state",
               .field = &TaskSetArgs::workflow_state,
               .value_name = "STATE",
               .hidden_long_names = {"workflow-state-id"}},
              {.id = "assignee_user",
               .field = &TaskSetArgs::assignee_user,
               .help = "Assignee user id",
               .value_name = "USER"},
              {.id = "assignee_agent",
               .field = &TaskSetArgs::assignee_agent,
               .help = "Assignee agent id (KV-11) \u2014 assign to one of YOUR agents (e.g. self-assign). "
                       "Mutually exclusive with --assignee-user and --clear-assignee",
               .value_name = "AGENT",
               .conflicts_with = {"assignee_user", "clear_assignee"}},
              {.id = "clear_assignee",
               .field = &TaskSetArgs::clear_assignee,
               .help = "Clear the current assignee",
               .conflicts_with = {"assignee_user"}},
              {.id = "parent",
               .field = &TaskSetArgs::parent,
               .help =
                   "Re-parent this task under PARENT (makes it a subtask). Same rules as `task add "
                   "--parent`: the parent must exist, must not be this task, and must not be one of its own "
                   "subtasks. Mutually exclusive with --clear-parent",
               .value_name = "PARENT",
               .conflicts_with = {"clear_parent"}},
              {.id = "clear_parent",
               .field = &TaskSetArgs::clear_parent,
               .help = "Detach this task from its parent, making it a top-level task"},
              {.id = "due", .field = &TaskSetArgs::due, .value_name = "ISO"},
              {.id = "duration", .field = &TaskSetArgs::duration, .value_name = "MINUTES"},
              {.id = "priority", .field = &TaskSetArgs::priority, .value_name = "LEVEL"},
              {.id = "blocked",
               .field = &TaskSetArgs::blocked,
               .help = "Mark the task blocked (the reason is best added as a comment)",
               .conflicts_with = {"no_blocked"}},
              {.id = "no_blocked", .field = &TaskSetArgs::no_blocked, .help = "Clear the blocked flag"},
              {.id = "label",
               .field = &TaskSetArgs::label,
               .help =
                   "Label ids to assign (repeatable). REPLACES the task's labels \u2014 pass every id it "
                   "should keep. Works on a private, shared or ORGANIZATION card; an org label the project "
                   "does not carry yet is made available automatically when the account is an org admin",
               .value_name = "LABEL",
               .conflicts_with = {"clear_labels"}},
              {.id = "clear_labels",
               .field = &TaskSetArgs::clear_labels,
               .help =
                   "Remove every label from the task (the only way to express an EMPTY set \u2014 `--label` "
                   "with no value is indistinguishable from not passing it at all)"},
              {.id = "scope",
               .field = &TaskSetArgs::scope,
               .help = "Recurring edit scope: ThisOccurrence | ThisAndFollowing | EntireSeries",
               .value_name = "SCOPE"},
          },
      .handler = &run_task_set,
  };
}

// The `--yes` and `--dry-run` switches are not declared here because they belong to the global
// arguments, which each handler receives beside its own record.
CommandSpec rm_spec() {
  // `scope` is optional and fills a string, so the handler can tell "no scope typed" from a chosen
  // one. The three names are the same as in set_spec; keep both help texts in step when one
  // changes.
  return CommandSpec{
      .name = "rm",
      .about = "Delete a task (confirms on a TTY; requires --yes when piped)",
      .args =
          {
              {.id = "id",
               .field = &TaskRmArgs::id,
               .help = "The task id to delete",
               .positional = true,
               .required = true},
              {.id = "scope",
               .field = &TaskRmArgs::scope,
               .help = "Recurring delete scope: ThisOccurrence | ThisAndFollowing | EntireSeries",
               .value_name = "SCOPE"},
          },
      .handler = &run_task_rm,
  };
}

// Takes two task ids whose roles must not be swapped: the broken occurrence is positional and the
// readable source is a named option, as in `task repair-recurrence X --from Y`, where X is
// repaired with the help of Y.
CommandSpec repair_recurrence_spec() {
  // `from` is an option and yet required, since the repair has nothing to work from without a
  // readable occurrence; the user has to pick one.
  return CommandSpec{
      .name = "repair-recurrence",
      .about =
          "Repair a broken recurrence from another readable occurrence in the same series. Decrypts and "
          "re-seals locally; requires confirmation",
      .args =
          {
              {.id = "id",
               .field = &TaskRepairRecurrenceArgs::id,
               .help = "The unreadable occurrence to repair",
               .positional = true,
               .required = true},
              {.id = "from",
               .field = &TaskRepairRecurrenceArgs::from,
               .help = "A readable occurrence from the same recurrence series",
               .value_name = "TASK_ID",
               .required = true},
          },
      .handler = &run_task_repair_recurrence,
  };
}

// With subtasks A, B and C under P, `task reorder P C A` asks for C, A and then B, because an
// omitted subtask goes to the end. A user can therefore move a few to the front without typing the
// whole list.
CommandSpec reorder_spec() {
  // `parent` must stay ahead of `ids`: the first positional word is the parent, and the list takes
  // the words after it. Being required, the list needs at least one id.
  return CommandSpec{
      .name = "reorder",
      .about =
          "Reorder a parent task's subtasks: `task reorder <parent> <id1> <id2> \u2026`. Any subtask omitted "
          "is appended after. Applies immediately unless --dry-run",
      .args =
          {
              {.id = "parent",
               .field = &TaskReorderArgs::parent,
               .help = "The parent task id whose subtasks to reorder",
               .positional = true,
               .required = true},
              {.id = "ids",
               .field = &TaskReorderArgs::ids,
               .help = "The subtask ids in the desired order (any omitted subtask is appended after)",
               .value_name = "SUBTASK_ID",
               .positional = true,
               .required = true},
          },
      .handler = &run_task_reorder,
  };
}

}  // namespace

// Stands outside the unnamed namespace because task_args.hpp declares it for other code. The
// argument's type picks the overload and its value is ignored; the returned span refers to a
// constant array that lives as long as the program.
std::span<const ChoiceName<TitleSortArg>> choice_names(TitleSortArg) { return k_title_sort; }

// The root spec has no handler, so work is done only through a subcommand. A new command that
// takes one task id and nothing else needs just an id_command line here and a handler taking
// TaskIdArgs; one with options of its own gets a builder like those above.
CommandSpec define_task() {
  // Two handlers are not named after their command: `block` runs run_task_mark_blocked and
  // `unblock` runs run_task_mark_unblocked. They set the same flag as `task set --blocked` and
  // `--no-blocked`, so a change in what blocking means concerns both routes. Only `get` passes its
  // own id help; the other one-id commands use the default text.
  return CommandSpec{
      .name = "task",
      .about = "Task operations (read: list, get)",
      .subcommands =
          {
              list_spec(),
              id_command("get", "Show one task by id (title + notes decrypted locally)", &run_task_get,
                         "The task id (UUID)"),
              add_spec(),
              set_spec(),
              id_command("done", "Mark a task complete (applies immediately unless --dry-run)",
                         &run_task_done),
              id_command("reopen", "Reopen a completed task (applies immediately unless --dry-run)",
                         &run_task_reopen),
              id_command("cancel",
                         "Cancel this occurrence: close it without completing it. Undo with `task reopen`",
                         &run_task_cancel),
              id_command("skip",
                         "Skip this occurrence of a recurring task: advance to its next due date without "
                         "completing it (nothing is minted, the occurrence count is not consumed)",
                         &run_task_skip),
              id_command(
                  "pause",
                  "Pause a recurring series (owner only): completing the live occurrence mints no next one",
                  &run_task_pause),
              id_command("resume", "Resume a paused recurring series (owner only)", &run_task_resume),
              id_command("block",
                         "Mark a task blocked (plaintext metadata). Add the reason with `task comment add`",
                         &run_task_mark_blocked),
              id_command("unblock", "Clear a task's blocked flag", &run_task_mark_unblocked),
              rm_spec(),
              repair_recurrence_spec(),
              reorder_spec(),
              define_task_relation(),
              define_task_attach(),
              define_task_comment(),
          },
  };
}

}  // namespace korvella::cli
