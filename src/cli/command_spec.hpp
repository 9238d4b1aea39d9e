#pragma once

#include <any>
#include <string_view>
#include <vector>

#include "cli/arg_field.hpp"
#include "cli/command_handler.hpp"

// The command line of `korvella` is declared as data: one CommandSpec per command,
// one ArgSpec per argument, each argument bound to a member of the command's
// argument record. The parser, the help pages, the reading of the record and the
// dispatch are all derived from these declarations.
//
// Both types are aggregates meant for designated initializers; list the members
// you set in declaration order:
//
//   struct TaskGetArgs {
//     std::string id;
//   };
//   ExitResult run_task_get(const GlobalArgs& globals, const TaskGetArgs& args);
//
//   CommandSpec{.name = "get", .about = "Show one task by id",
//               .args = {{.id = "id", .field = &TaskGetArgs::id, .help = "The task id (UUID)",
//                         .positional = true, .required = true}},
//               .handler = &run_task_get}

namespace korvella::cli {

struct ArgSpec {
  std::string_view id;  // the field name, as the help and the messages show it
  ArgField field = {};  // the record member it fills; its type gives the kind
  std::string_view help = {};
  std::string_view value_name = {};  // default: the id in capitals
  bool positional = false;
  char short_name = 0;                                   // options only; 0 for none
  std::string_view long_name = {};                       // default: the id with '_' written as '-'
  std::vector<std::string_view> hidden_long_names = {};  // further accepted names, never shown
  bool required = false;
  bool non_empty = false;               // an empty value is a usage error
  bool global = false;                  // also accepted on every command below the one declaring it
  bool hidden = false;                  // accepted but not shown in help
  std::string_view default_value = {};  // decimal or literal text, read like a typed value
  std::vector<std::string_view> conflicts_with = {};  // ids; holds both ways
  std::vector<std::string_view> requires_args = {};   // ids that must be given too
  // Required unless one of these ids is given (ids of the same command): with
  // conflicts_with on the same ids, exactly one of the group must be given.
  std::vector<std::string_view> required_unless = {};

  ArgKind kind() const { return field.kind(); }
  // An option: may be given several times, one value each, kept in order.
  // A positional: takes one or more values (every further positional word).
  bool repeatable() const { return field.list(); }
  const std::vector<ChoiceSpec>& choices() const { return field.choices(); }
};

// How `run` starts a handler.
enum class RunMode {
  runtime,  // through run_async_command
  direct,   // a plain call whose result goes through exit_code_for (credential-store only commands)
  mcp,      // the MCP server start-up: every failure exits with 1
};

struct CommandSpec {
  std::string_view name;
  std::string_view about = {};
  std::string_view long_about = {};            // shown by this command's own help instead of `about`
  std::vector<std::string_view> aliases = {};  // accepted, never listed
  bool hidden = false;                         // accepted, not listed in its parent's help
  std::vector<ArgSpec> args = {};
  // A command with subcommands is a group: it requires one, and called with
  // nothing after it prints its help on standard error (exit code 2).
  std::vector<CommandSpec> subcommands = {};
  CommandHandler handler = {};  // every leaf has one; groups have none
  RunMode run_mode = RunMode::runtime;

  // A fresh argument record: the handler's, else the one the arguments fill
  // (the root's is GlobalArgs), else NoArgs.
  std::any new_record() const;
};

}  // namespace korvella::cli
