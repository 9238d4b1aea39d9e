/*
 * Assembles the whole command tree by value: define_cli builds the root from the global arguments
 * and top_level_commands, which in turn calls one define function per group. Each call builds a
 * new tree, so pointers into one tree say nothing about another.
 */
#include "cli/command_tree.hpp"

#include "cli/commands/account/account_commands.hpp"
#include "cli/commands/agent/agent_commands.hpp"
#include "cli/commands/auth/auth_commands.hpp"
#include "cli/commands/automation/automation_commands.hpp"
#include "cli/commands/label/label_commands.hpp"
#include "cli/commands/maint/maint_commands.hpp"
#include "cli/commands/mcp/mcp_command.hpp"
#include "cli/commands/org/org_commands.hpp"
#include "cli/commands/planner/planner_commands.hpp"
#include "cli/commands/portability/portability_commands.hpp"
#include "cli/commands/project/project_commands.hpp"
#include "cli/commands/search/search_commands.hpp"
#include "cli/commands/self_update/self_update_command.hpp"
#include "cli/commands/share/share_commands.hpp"
#include "cli/commands/task/task_commands.hpp"
#include "cli/global_args.hpp"

namespace korvella::cli {

std::vector<CommandSpec> top_level_commands() {
  // One line per top-level command, in help order. A command group joins with the
  // change that builds its handlers, so the tree never offers a command that does
  // nothing; its declaration lives in src/cli/commands/<group>/.
  return {
      define_mcp(),
      define_auth(),
      hidden_login(),
      hidden_logout(),
      hidden_whoami(),
      define_task(),
      define_search(),
      define_project(),
      define_label(),
      define_category(),
      define_habit(),
      define_calendar(),
      define_checkin(),
      define_planning(),
      define_automation(),
      define_account(),
      define_agent(),
      define_share(),
      define_shared(),
      define_export(),
      define_import(),
      define_maint(),
      define_self_update(),
      define_org(),
  };
}

// The root has no handler, so its argument record comes from the first bound field among the
// global arguments.
CommandSpec define_cli() {
  return CommandSpec{
      .name = k_program_name,
      .about = k_about,
      .args = global_arg_specs(),
      .subcommands = top_level_commands(),
  };
}

// Takes the target by value, so the edits below touch only this copy; arguments, subcommands,
// handler and run mode carry over unchanged.
CommandSpec hidden_alias(std::string_view name, std::string_view about, CommandSpec target) {
  target.name = name;
  target.about = about;
  // A long about text would be shown in place of the new about text in this command's own help.
  target.long_about = {};
  // Kept aliases would let the target's other names reach this command too, since find_subcommand
  // also matches hidden commands.
  target.aliases.clear();
  target.hidden = true;
  return target;
}

}  // namespace korvella::cli
