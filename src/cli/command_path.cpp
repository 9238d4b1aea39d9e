/*
 * Turns command and argument declarations into the names and labels shown to the user, and
 * resolves typed words back to declarations. A path runs from the root to the chosen command:
 * find_subcommand takes one step down, effective_args gathers what the last command accepts, and
 * path_display writes the path as text. Both lookups return pointers into the CommandSpec tree, so
 * the tree must stay alive and unchanged while they are in use.
 */
#include "cli/command_path.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace korvella::cli {
namespace {

// What the parser's own -h and -V would fill; they end the parse before any record is read.
struct BuiltinFlags {
  bool help = false;
  bool version = false;
};

}  // namespace

std::string long_name_of(const ArgSpec& arg) {
  // An explicit long name is taken as written; only a name derived from the id has its underscores
  // swapped, so include_revoked becomes include-revoked.
  if (!arg.long_name.empty()) return std::string(arg.long_name);
  std::string name(arg.id);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

std::string value_name_of(const ArgSpec& arg) {
  if (!arg.value_name.empty()) return std::string(arg.value_name);
  return ascii_uppercase(arg.id);
}

bool takes_value(const ArgSpec& arg) { return arg.kind() != ArgKind::flag; }

std::string arg_label(const ArgSpec& arg) {
  // Built by appending: GCC 12 warns wrongly (-Wrestrict) about "<" + std::string&& in optimised builds.
  std::string label;
  // A repeatable positional with the id "path" gives "<PATH>...", while a flag with the id "clear"
  // gives just "--clear".
  if (arg.positional) {
    label.append("<").append(value_name_of(arg)).append(">");
    if (arg.repeatable()) label.append("...");
    return label;
  }
  label.append("--").append(long_name_of(arg));
  if (takes_value(arg)) label.append(" <").append(value_name_of(arg)).append(">");
  return label;
}

std::vector<const ArgSpec*> effective_args(std::span<const CommandSpec* const> path) {
  std::vector<const ArgSpec*> args;
  if (path.empty()) return args;
  const CommandSpec& self = *path.back();
  for (const ArgSpec& arg : self.args) args.push_back(&arg);
  auto declared_here = [&](std::string_view id) {
    return std::any_of(self.args.begin(), self.args.end(), [&](const ArgSpec& a) { return a.id == id; });
  };
  // Stops before the last command, whose arguments are already in the list: for {root, task, add}
  // it visits root and task.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    for (const ArgSpec& arg : path[i]->args) {
      if (arg.global && !declared_here(arg.id)) args.push_back(&arg);
    }
  }
  return args;
}

const ArgSpec& help_flag_spec() {
  // Built once on the first call and kept until the program ends, so callers may hold its address.
  static const ArgSpec spec{
      .id = "help", .field = &BuiltinFlags::help, .help = "Print help", .short_name = 'h'};
  return spec;
}

const ArgSpec& version_flag_spec() {
  static const ArgSpec spec{
      .id = "version", .field = &BuiltinFlags::version, .help = "Print version", .short_name = 'V'};
  return spec;
}

const CommandSpec* find_subcommand(const CommandSpec& group, std::string_view word) {
  // Commands are tried in declaration order, each by name and then by aliases, so the first match
  // wins.
  for (const CommandSpec& sub : group.subcommands) {
    if (sub.name == word) return &sub;
    if (std::find(sub.aliases.begin(), sub.aliases.end(), word) != sub.aliases.end()) return &sub;
  }
  return nullptr;
}

std::string path_display(std::span<const CommandSpec* const> path) {
  std::string text;
  for (const CommandSpec* command : path) {
    if (!text.empty()) text += ' ';
    text += command->name;
  }
  return text;
}

}  // namespace korvella::cli
