/*
 * Builds a command tree whose handlers do no real work: each stores its name, the global arguments
 * and its argument record in one shared slot, where a test reads them back. The tree starts from
 * cli::define_cli() and gets its own set of subcommands. The slot and the result of the failing
 * handler are static and outlive a single test, so a test should reset the slot before it runs a
 * command, or it may see an earlier call.
 */
#include "support/test_command_tree.hpp"

#include "cli/command_tree.hpp"

namespace korvella::testing {
namespace {

using cli::CommandSpec;

constexpr cli::ChoiceName<PolicyArg> k_policies[] = {
    {PolicyArg::anyone, "anyone", "Any account may share with you"},
    {PolicyArg::known_contacts, "known-contacts", "Only accounts you collaborate with"},
};

// The one slot shared by the handlers and the public accessors. A new call overwrites the last, so
// a test that runs two commands has to check the first before it runs the second.
std::optional<HandlerCall>& calls() {
  static std::optional<HandlerCall> call;
  return call;
}

// Starts at 0, so the failing handler reports 0 until set_failing_result() is called.
ExitResult& failing_result() {
  static ExitResult result = 0;
  return result;
}

// The name is a template argument, which gives each command its own function and spares the
// handler any captured state. Args must be the record type that the command's .field pointers
// belong to, and a test reads the record back by naming that same type.
template <const char* Name, class Args>
ExitResult record(const cli::GlobalArgs& globals, const Args& args) {
  calls() = HandlerCall{Name, globals, args};
  return 0;
}

// For commands that take no arguments; storing cli::NoArgs means the record still holds a value.
template <const char* Name>
ExitResult record_plain(const cli::GlobalArgs& globals) {
  calls() = HandlerCall{Name, globals, cli::NoArgs{}};
  return 0;
}

// Named arrays are needed because a string literal cannot be a template argument. Tests compare
// HandlerCall::handler with these texts, not with the command names: "evaluate" under "automation"
// is recorded as "automation_evaluate".
constexpr char k_task_list[] = "task_list";
constexpr char k_task_get[] = "task_get";
constexpr char k_task_add[] = "task_add";
constexpr char k_task_reorder[] = "task_reorder";
constexpr char k_relation_list[] = "relation_list";
constexpr char k_auth_use[] = "auth_use";
constexpr char k_auth_status[] = "auth_status";
constexpr char k_evaluate[] = "automation_evaluate";
constexpr char k_habit_add[] = "habit_add";
constexpr char k_inbound_policy[] = "inbound_policy";

// The "mcp" command uses this handler too, so running it is also recorded as "fail" and gives the
// configured result. The result is copied out, not used up, and repeats on later calls.
ExitResult fail(const cli::GlobalArgs& globals) {
  calls() = HandlerCall{"fail", globals, cli::NoArgs{}};
  return failing_result();
}

// A function because the spec is needed twice: as a subcommand of "auth" and as the target of the
// hidden top-level "whoami". Both record "auth_status".
CommandSpec auth_status() {
  return {.name = "status",
          .about = "Show the current account",
          .aliases = {"whoami"},
          .handler = &record_plain<k_auth_status>};
}

}  // namespace

// The parameter's value is ignored; its type alone picks this overload. The span points at a
// static array, so it stays valid after the return.
std::span<const cli::ChoiceName<PolicyArg>> choice_names(PolicyArg) { return k_policies; }

// This refers to the live slot, so a reference kept by a test changes with the next call or reset.
const std::optional<HandlerCall>& last_handler_call() { return calls(); }
// Clears the recorded call only; the result set for the failing handler stays.
void reset_handler_calls() { calls().reset(); }
void set_failing_result(ExitResult result) { failing_result() = std::move(result); }

CommandSpec test_command_tree() {
  CommandSpec root = cli::define_cli();
  // Designated initializers must keep the order in which the spec's members are declared, so a new
  // entry cannot be put just anywhere. In each command, the .field pointers and the handler's Args
  // have to name the same record. The lists in .requires_args and .conflicts_with hold .id values
  // such as "assignee_user", underscores included. Field types follow the argument's shape:
  // required single values use plain types, ones that may be absent use std::optional, and
  // repeated ones use std::vector.
  root.subcommands = {
      {.name = "mcp",
       .about = "Run the server",
       .long_about = "Run the server.\n\nSecond paragraph.",
       .aliases = {"serve"},
       .handler = &fail,
       .run_mode = cli::RunMode::mcp},
      {.name = "auth",
       .about = "Account auth",
       .subcommands = {{.name = "use",
                        .about = "Switch the default account",
                        .aliases = {"switch"},
                        .args = {{.id = "email",
                                  .field = &EmailArgs::email,
                                  .help = "The account email",
                                  .positional = true,
                                  .required = true}},
                        .handler = &record<k_auth_use, EmailArgs>,
                        .run_mode = cli::RunMode::direct},
                       auth_status()}},
      cli::hidden_alias("whoami", "Hidden alias for `auth status` (kept for back-compat)", auth_status()),
      {.name = "task",
       .about = "Task operations",
       .subcommands =
           {{.name = "list",
             .about = "List tasks",
             .args = {{.id = "org", .field = &SampleTaskListArgs::org, .help = "Organization id"},
                      {.id = "project",
                       .field = &SampleTaskListArgs::project,
                       .help = "Project id",
                       .requires_args = {"org"}},
                      {.id = "trace_url",
                       .field = &SampleTaskListArgs::trace_url,
                       .help = "Where traces go",
                       .hidden = true}},
             .handler = &record<k_task_list, SampleTaskListArgs>},
            {.name = "get",
             .about = "Show one task",
             .args = {{.id = "id",
                       .field = &SampleTaskGetArgs::id,
                       .help = "The task id (UUID)",
                       .positional = true,
                       .required = true}},
             .handler = &record<k_task_get, SampleTaskGetArgs>},
            {.name = "add",
             .about = "Create a task",
             .args = {{.id = "project",
                       .field = &SampleTaskAddArgs::project,
                       .help = "Project id to file under (REQUIRED)",
                       .required = true},
                      {.id = "workflow_state",
                       .field = &SampleTaskAddArgs::workflow_state,
                       .help = "Project workflow-state id",
                       .value_name = "STATE",
                       .hidden_long_names = {"workflow-state-id"}},
                      {.id = "assignee_user",
                       .field = &SampleTaskAddArgs::assignee_user,
                       .help = "Assignee user id",
                       .value_name = "USER"},
                      {.id = "assignee_agent",
                       .field = &SampleTaskAddArgs::assignee_agent,
                       .help = "Assignee agent id",
                       .value_name = "AGENT",
                       .conflicts_with = {"assignee_user"}},
                      {.id = "duration",
                       .field = &SampleTaskAddArgs::duration,
                       .help = "Estimated duration",
                       .value_name = "MINUTES"},
                      {.id = "label", .field = &SampleTaskAddArgs::label, .help = "Label id (repeatable)"}},
             .handler = &record<k_task_add, SampleTaskAddArgs>},
            {.name = "reorder",
             .about = "Reorder subtasks",
             .args = {{.id = "parent",
                       .field = &SampleTaskReorderArgs::parent,
                       .help = "The parent task id",
                       .positional = true,
                       .required = true},
                      {.id = "ids",
                       .field = &SampleTaskReorderArgs::ids,
                       .help = "The subtask ids",
                       .value_name = "SUBTASK_ID",
                       .positional = true,
                       .required = true}},
             .handler = &record<k_task_reorder, SampleTaskReorderArgs>},
            {.name = "relation",
             .about = "Task relation operations",
             .subcommands =
                 {{.name = "list", .about = "List relations", .handler = &record_plain<k_relation_list>}}}}},
      {.name = "automation",
       .about = "Local automation proposals",
       .subcommands =
           {{.name = "evaluate",
             .about = "Evaluate rules",
             .args = {{.id = "since",
                       .field = &EvaluateArgs::since,
                       .help = "Sync cursor to evaluate after",
                       .default_value = "0"},
                      {.id = "project", .field = &EvaluateArgs::project, .help = "Restrict to one project"},
                      {.id = "confirm", .field = &EvaluateArgs::confirm, .help = "Apply proposed writes"}},
             .handler = &record<k_evaluate, EvaluateArgs>}}},
      {.name = "habit",
       .about = "Habit operations",
       .subcommands = {{.name = "add",
                        .about = "Create a habit",
                        .args = {{.id = "target",
                                  .field = &HabitAddArgs::target,
                                  .help = "Target numeric value",
                                  .value_name = "VALUE"}},
                        .handler = &record<k_habit_add, HabitAddArgs>}}},
      {.name = "account",
       .about = "Account tier + quota usage",
       .subcommands = {{.name = "inbound-policy",
                        .about = "Set who may share with you",
                        .args = {{.id = "policy",
                                  .field = &PolicyArgs::policy,
                                  .help = "The inbound-share policy",
                                  .positional = true,
                                  .required = true}},
                        .handler = &record<k_inbound_policy, PolicyArgs>}}},
      {.name = "fail", .about = "Returns the configured result", .handler = &fail},
  };
  return root;
}

}  // namespace korvella::testing
