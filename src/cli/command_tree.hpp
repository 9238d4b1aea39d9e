#pragma once

#include <string_view>
#include <vector>

#include "cli/command_spec.hpp"

namespace korvella::cli {

inline constexpr std::string_view k_program_name = "korvella";
inline constexpr std::string_view k_about = "Korvella zero-knowledge CLI + local MCP server";

// The root command: its name, about text, the global flags and the top-level
// commands. Subcommands are required; called bare it prints its help on standard
// error and exits with 2.
CommandSpec define_cli();

// The top-level commands in help order.
std::vector<CommandSpec> top_level_commands();

// A hidden top-level command that does what `target` does (same arguments,
// handler and run mode), under its own name and about text.
CommandSpec hidden_alias(std::string_view name, std::string_view about, CommandSpec target);

}  // namespace korvella::cli
