#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/command_spec.hpp"

namespace korvella::cli {

struct GlobalArgs;

struct AutomationEvaluateArgs {
  std::uint64_t since = 0;
  std::optional<std::string> project;  // an id or an opened name, as typed
  bool confirm = false;
};

// The `automation` group and its one subcommand, `evaluate`.
CommandSpec define_automation();

// Evaluates one page of the change feed and prints the report; writes only
// with --confirm and without --dry-run.
ExitResult run_automation_evaluate(const GlobalArgs& globals, const AutomationEvaluateArgs& args);

}  // namespace korvella::cli
