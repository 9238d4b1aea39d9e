#pragma once

#include <string_view>
#include <vector>

#include "base/cli_error.hpp"

// The command line of `korvella` is declared as data: one CommandSpec per command,
// one ArgSpec per argument. The parser, the help pages, the reader of the parse
// result and the dispatch are all derived from these declarations.
//
// Both types are aggregates meant for designated initializers; list the members
// you set in declaration order:
//
//   CommandSpec{.name = "get", .about = "Show one task by id",
//               .args = {{.id = "id", .help = "The task id (UUID)", .positional = true, .required = true}},
//               .handler = &run_task_get}

namespace korvella::cli {

struct GlobalArgs;
class ParsedCommand;

enum class ArgKind {
  flag,    // no value; false unless given
  text,    // any valid UTF-8 text, exactly as typed
  choice,  // one of `choices`, compared whole and case-sensitively
  i32,     // decimal whole number, -2147483648 to 2147483647
  i64,     // decimal whole number, 64-bit signed
  u64,     // decimal whole number, 0 to 18446744073709551615
  f64,     // decimal floating-point number, or inf / infinity / nan
};

struct ChoiceSpec {
  std::string_view name;
  std::string_view help = {};
};

struct ArgSpec {
  std::string_view id;  // the field name; readers ask for values by it
  ArgKind kind = ArgKind::text;
  std::string_view help = {};
  std::string_view value_name = {};  // default: the id in capitals
  bool positional = false;
  char short_name = 0;                                   // options only; 0 for none
  std::string_view long_name = {};                       // default: the id with '_' written as '-'
  std::vector<std::string_view> hidden_long_names = {};  // further accepted names, never shown
  bool required = false;
  // An option: may be given several times, one value each, kept in order.
  // A positional: takes one or more values (every further positional word).
  bool repeatable = false;
  bool non_empty = false;               // an empty value is a usage error
  bool global = false;                  // also accepted on every command below the one declaring it
  bool hidden = false;                  // accepted but not shown in help
  std::string_view default_value = {};  // decimal or literal text, read like a typed value
  std::vector<ChoiceSpec> choices = {};
  std::vector<std::string_view> conflicts_with = {};  // ids; holds both ways
  std::vector<std::string_view> requires_args = {};   // ids that must be given too
};

// How `run` starts a handler.
enum class RunMode {
  runtime,  // through run_async_command
  direct,   // a plain call whose result goes through exit_code_for (credential-store only commands)
  mcp,      // the MCP server start-up: every failure exits with 1
};

// A command's work: the global flags and the command's own parsed arguments in, an
// exit code or an error out.
using Handler = ExitResult (*)(const GlobalArgs&, const ParsedCommand&);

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
  Handler handler = nullptr;  // every leaf has one; groups have none
  RunMode run_mode = RunMode::runtime;
};

}  // namespace korvella::cli
