#pragma once

#include <optional>
#include <string>

#include "base/cli_error.hpp"
#include "cli/command_spec.hpp"
#include "cli/commands/project/project_commands.hpp"

// `label` and its subcommands. A label's name is content and never an
// argument: add and set read it from standard input or --content-file. Every
// subcommand takes the scope options: none for the personal labels, --org for
// an organization's catalogue, --org with --project for one organization
// project's projections (the parser refuses --project alone). Which scopes a
// subcommand serves is its handler's to say.
namespace korvella::cli {

struct GlobalArgs;

struct LabelListArgs {
  std::optional<NameSort> sort{};
  std::optional<std::string> org{};
  std::optional<std::string> project{};
};

struct LabelAddArgs {
  std::optional<std::string> org{};
  std::optional<std::string> project{};
};

struct LabelIdArgs {
  std::string id{};
  std::optional<std::string> org{};
  std::optional<std::string> project{};
};

struct LabelMergeArgs {
  std::string source_id{};
  std::string target_id{};
  std::optional<std::string> org{};
  std::optional<std::string> project{};
};

// `label` with list, add, set, rm and merge, in that order.
CommandSpec define_label();

ExitResult run_label_list(const GlobalArgs& globals, const LabelListArgs& args);
ExitResult run_label_add(const GlobalArgs& globals, const LabelAddArgs& args);
ExitResult run_label_set(const GlobalArgs& globals, const LabelIdArgs& args);
ExitResult run_label_rm(const GlobalArgs& globals, const LabelIdArgs& args);
ExitResult run_label_merge(const GlobalArgs& globals, const LabelMergeArgs& args);

}  // namespace korvella::cli
