/*
 * Describes the `automation` group and its `evaluate` subcommand as data: option names, help,
 * defaults, the record fields they fill and the handler to run.
 */
#include "cli/commands/automation/automation_commands.hpp"

namespace korvella::cli {

// Each option points at a member of AutomationEvaluateArgs, the record the handler receives.
// `since` has the textual default "0", matching the field's own initial value. `project` has no
// default, so leaving it out keeps the optional empty, and `confirm` stays false unless given,
// which makes proposing without writing the normal case.
CommandSpec define_automation() {
  return CommandSpec{
      .name = "automation",
      .about = "Local ZK-safe automation proposals",
      .subcommands =
          {
              {.name = "evaluate",
               .about = "Evaluate local automation rules from metadata sync events",
               .args =
                   {
                       {.id = "since",
                        .field = &AutomationEvaluateArgs::since,
                        .help = "Sync cursor to evaluate after",
                        .value_name = "SINCE",
                        .default_value = "0"},
                       {.id = "project",
                        .field = &AutomationEvaluateArgs::project,
                        .help = "Restrict to one project id or decrypted project name",
                        .value_name = "PROJECT"},
                       {.id = "confirm",
                        .field = &AutomationEvaluateArgs::confirm,
                        .help = "Apply proposed workflow-state writes. Omit for dry-run proposals"},
                   },
               .handler = &run_automation_evaluate},
          },
  };
}

}  // namespace korvella::cli
