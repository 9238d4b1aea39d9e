#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_spec.hpp"

// How declarations turn into names on the command line; shared by the parser,
// the help pages and the definition checks.
namespace korvella::cli {

// The root first, the chosen command last.
using CommandPath = std::vector<const CommandSpec*>;

inline constexpr std::string_view k_help_command = "help";
inline constexpr std::string_view k_help_command_about =
    "Print this message or the help of the given subcommand(s)";

std::string long_name_of(const ArgSpec& arg);   // "workflow-state" for the id workflow_state
std::string value_name_of(const ArgSpec& arg);  // "STATE", or the id in capitals
bool takes_value(const ArgSpec& arg);

// "--project <PROJECT>", "-y, --yes" style label for messages: "--project <PROJECT>", "<ID>".
std::string arg_label(const ArgSpec& arg);

// The arguments the last command of the path accepts: its own, then the global
// arguments of the commands above it whose ids it does not declare itself.
std::vector<const ArgSpec*> effective_args(std::span<const CommandSpec* const> path);

// The -h/--help and -V/--version flags the parser adds to every command.
const ArgSpec& help_flag_spec();
const ArgSpec& version_flag_spec();

// A subcommand by its name or one of its aliases; exact and case-sensitive.
const CommandSpec* find_subcommand(const CommandSpec& group, std::string_view word);

// "korvella task add".
std::string path_display(std::span<const CommandSpec* const> path);

}  // namespace korvella::cli
