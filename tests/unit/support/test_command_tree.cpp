#include "support/test_command_tree.hpp"

#include "cli/command_tree.hpp"

namespace korvella::testing {
namespace {

using cli::ArgKind;
using cli::CommandSpec;

std::optional<HandlerCall>& calls() {
  static std::optional<HandlerCall> call;
  return call;
}

ExitResult& failing_result() {
  static ExitResult result = 0;
  return result;
}

template <const char* Name>
ExitResult record(const cli::GlobalArgs& globals, const cli::ParsedCommand& command) {
  calls() = HandlerCall{Name, globals, command};
  return 0;
}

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

ExitResult fail(const cli::GlobalArgs& globals, const cli::ParsedCommand& command) {
  calls() = HandlerCall{"fail", globals, command};
  return failing_result();
}

CommandSpec auth_status() {
  return {.name = "status",
          .about = "Show the current account",
          .aliases = {"whoami"},
          .handler = &record<k_auth_status>};
}

}  // namespace

const std::optional<HandlerCall>& last_handler_call() { return calls(); }
void reset_handler_calls() { calls().reset(); }
void set_failing_result(ExitResult result) { failing_result() = std::move(result); }

CommandSpec test_command_tree() {
  CommandSpec root = cli::define_cli();
  root.subcommands = {
      {.name = "mcp",
       .about = "Run the server",
       .long_about = "Run the server.\n\nSecond paragraph.",
       .aliases = {"serve"},
       .handler = &fail,
       .run_mode = cli::RunMode::mcp},
      {.name = "auth",
       .about = "Account auth",
       .subcommands =
           {{.name = "use",
             .about = "Switch the default account",
             .aliases = {"switch"},
             .args = {{.id = "email", .help = "The account email", .positional = true, .required = true}},
             .handler = &record<k_auth_use>,
             .run_mode = cli::RunMode::direct},
            auth_status()}},
      cli::hidden_alias("whoami", "Hidden alias for `auth status` (kept for back-compat)", auth_status()),
      {.name = "task",
       .about = "Task operations",
       .subcommands =
           {{.name = "list",
             .about = "List tasks",
             .args = {{.id = "org", .help = "Organization id"},
                      {.id = "project", .help = "Project id", .requires_args = {"org"}},
                      {.id = "trace_url", .help = "Where traces go", .hidden = true}},
             .handler = &record<k_task_list>},
            {.name = "get",
             .about = "Show one task",
             .args = {{.id = "id", .help = "The task id (UUID)", .positional = true, .required = true}},
             .handler = &record<k_task_get>},
            {.name = "add",
             .about = "Create a task",
             .args = {{.id = "project", .help = "Project id to file under (REQUIRED)", .required = true},
                      {.id = "workflow_state",
                       .help = "Project workflow-state id",
                       .value_name = "STATE",
                       .hidden_long_names = {"workflow-state-id"}},
                      {.id = "assignee_user", .help = "Assignee user id", .value_name = "USER"},
                      {.id = "assignee_agent",
                       .help = "Assignee agent id",
                       .value_name = "AGENT",
                       .conflicts_with = {"assignee_user"}},
                      {.id = "duration",
                       .kind = ArgKind::i32,
                       .help = "Estimated duration",
                       .value_name = "MINUTES"},
                      {.id = "label", .help = "Label id (repeatable)", .repeatable = true}},
             .handler = &record<k_task_add>},
            {.name = "reorder",
             .about = "Reorder subtasks",
             .args = {{.id = "parent", .help = "The parent task id", .positional = true, .required = true},
                      {.id = "ids",
                       .help = "The subtask ids",
                       .value_name = "SUBTASK_ID",
                       .positional = true,
                       .required = true,
                       .repeatable = true}},
             .handler = &record<k_task_reorder>},
            {.name = "relation",
             .about = "Task relation operations",
             .subcommands =
                 {{.name = "list", .about = "List relations", .handler = &record<k_relation_list>}}}}},
      {.name = "automation",
       .about = "Local automation proposals",
       .subcommands = {{.name = "evaluate",
                        .about = "Evaluate rules",
                        .args = {{.id = "since",
                                  .kind = ArgKind::u64,
                                  .help = "Sync cursor to evaluate after",
                                  .default_value = "0"},
                                 {.id = "project", .help = "Restrict to one project"},
                                 {.id = "confirm", .kind = ArgKind::flag, .help = "Apply proposed writes"}},
                        .handler = &record<k_evaluate>}}},
      {.name = "habit",
       .about = "Habit operations",
       .subcommands = {{.name = "add",
                        .about = "Create a habit",
                        .args = {{.id = "target",
                                  .kind = ArgKind::f64,
                                  .help = "Target numeric value",
                                  .value_name = "VALUE"}},
                        .handler = &record<k_habit_add>}}},
      {.name = "account",
       .about = "Account tier + quota usage",
       .subcommands = {{.name = "inbound-policy",
                        .about = "Set who may share with you",
                        .args = {{.id = "policy",
                                  .kind = ArgKind::choice,
                                  .help = "The inbound-share policy",
                                  .positional = true,
                                  .required = true,
                                  .choices = {{"anyone", "Any account may share with you"},
                                              {"known-contacts", "Only accounts you collaborate with"}}}},
                        .handler = &record<k_inbound_policy>}}},
      {.name = "fail", .about = "Returns the configured result", .handler = &fail},
  };
  return root;
}

}  // namespace korvella::testing
