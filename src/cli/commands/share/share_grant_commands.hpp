/*
 * Argument structs and handlers of the four grant subcommands: the specs fill a struct field by
 * field, and its handler takes it with the global flags and returns an exit code or an error.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/cli_error.hpp"
#include "cli/command_spec.hpp"
#include "cli/commands/share/share_commands.hpp"

namespace korvella::cli {

struct GlobalArgs;

// `share task` and `share project`: the id, then a person's email or one of
// the caller's agents.
struct ShareTaskArgs {
  std::string task_id;
  // Exactly one of this and member_agent must hold a value; the handler refuses both and neither,
  // on a dry run too, before a session is opened.
  std::optional<std::string> member_email;
  std::optional<std::string> member_agent;
  ShareRoleArg role = ShareRoleArg::viewer;
};
struct ShareProjectArgs {
  std::string project_id;
  std::optional<std::string> member_email;
  std::optional<std::string> member_agent;
  ShareRoleArg role = ShareRoleArg::viewer;
};
struct ShareRoleArgs {
  std::string grant_id;
  // The command line must give this role, so the initializer only keeps the field from being
  // indeterminate.
  ShareRoleArg role = ShareRoleArg::viewer;
};
struct ShareRevokeArgs {
  std::string grant_id;
};

ExitResult run_share_task(const GlobalArgs& globals, const ShareTaskArgs& args);
ExitResult run_share_project(const GlobalArgs& globals, const ShareProjectArgs& args);
ExitResult run_share_role(const GlobalArgs& globals, const ShareRoleArgs& args);
ExitResult run_share_revoke(const GlobalArgs& globals, const ShareRevokeArgs& args);

}  // namespace korvella::cli
