/*
 * Walks a command tree from the root and collects a text for each fault instead of stopping at the
 * first. For each command, check_command tests its shape, arguments, record, option names and
 * positionals, then recurses into the subcommands. The recursion shares one path whose last
 * element is the command being checked; the path supplies both the message prefix and the
 * arguments in effect. The checks append to one shared list and leave the tree unchanged.
 */
#include "cli/definition_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <typeinfo>

#include "base/decimal.hpp"
#include "cli/command_path.hpp"
#include "cli/global_args.hpp"

namespace korvella::cli {
namespace {

// Called only when a default is given. A flag fails outright, so any default on a flag is
// reported, and a choice must match one of its names exactly, case included.
bool default_parses(const ArgSpec& arg) {
  const std::string text(arg.default_value);
  switch (arg.kind()) {
    case ArgKind::flag:
      return false;
    case ArgKind::i32:
      return parse_decimal_integer<std::int32_t>(text).has_value();
    case ArgKind::i64:
      return parse_decimal_integer<std::int64_t>(text).has_value();
    case ArgKind::u64:
      return parse_decimal_integer<std::uint64_t>(text).has_value();
    case ArgKind::f64:
      return parse_decimal_float(text).has_value();
    case ArgKind::choice:
      return std::any_of(arg.choices().begin(), arg.choices().end(),
                         [&](const ChoiceSpec& c) { return c.name == text; });
    case ArgKind::text:
      return true;
  }
  return false;
}

// `known` are the arguments the command accepts, the global ones included.
void check_arg(const ArgSpec& arg, std::span<const ArgSpec* const> known, const std::string& where,
               std::vector<std::string>& problems) {
  auto problem = [&](std::string_view what) {
    problems.push_back(fmt::format("{} `{}`: {}", where, arg.id, what));
  };
  // Stops after this one report, because the checks below ask the field for its kind and whether
  // it may be absent.
  if (!arg.field.bound()) {
    problem("not bound to a record member");
    return;
  }
  if (arg.kind() == ArgKind::choice && arg.choices().empty()) problem("an enum without names");
  if (arg.kind() == ArgKind::flag && (arg.positional || arg.required)) {
    problem("a flag is never positional or required");
  }
  // A value is certain when the argument is required or has a default. An optional i32 argument
  // without a default may end up with none, so a member that cannot be absent is reported.
  const bool has_value = arg.required || !arg.default_value.empty();
  if (!arg.field.may_be_absent() && !has_value) {
    problem("may be absent, so its member must be optional");
  }
  // The reverse case: a value is certain, so an optional member would only suggest an absence that
  // cannot happen. Flags and repeatable arguments are exempt.
  if (arg.field.may_be_absent() && arg.kind() != ArgKind::flag && !arg.repeatable() && has_value) {
    problem("never absent, so its member is a plain value, not an optional");
  }
  if (!arg.default_value.empty() && !default_parses(arg)) problem("the default value does not parse");
  if (!arg.default_value.empty() && arg.required) problem("a required argument has no default");
  if (arg.positional && (arg.short_name != 0 || !arg.hidden_long_names.empty() || arg.global)) {
    problem("a positional has no option names and is not global");
  }
  // The known arguments include this one, so naming itself needs its own test; it is reported with
  // the same message.
  for (auto ids : {&arg.conflicts_with, &arg.requires_args, &arg.required_unless}) {
    for (std::string_view id : *ids) {
      const bool is_known = std::any_of(known.begin(), known.end(), [&](const ArgSpec* a) { return a->id == id; });
      if (!is_known || id == arg.id) problem(fmt::format("constraint names unknown argument `{}`", id));
    }
  }
}

// Every argument of a command fills the one record its handler takes; the root's
// arguments fill GlobalArgs.
void check_record(const CommandSpec& command, bool is_root, const std::string& where,
                  std::vector<std::string>& problems) {
  // The handler's record sets the standard. Without a handler, as in a group, the first bound
  // argument sets it and the later ones must agree.
  const std::type_info* record = command.handler ? command.handler.record() : nullptr;
  if (is_root) record = &typeid(GlobalArgs);
  for (const ArgSpec& arg : command.args) {
    if (!arg.field.bound()) continue;
    if (record == nullptr) record = arg.field.record();
    if (*arg.field.record() != *record) {
      problems.push_back(fmt::format("{} `{}`: fills a member of another record than the command's", where,
                                     arg.id));
    }
  }
}

void check_names(const CommandPath& path, const std::string& where, std::vector<std::string>& problems) {
  std::set<std::string> ids;
  std::set<std::string> longs;
  // Seeded with the built-in help and version names, so a command that declares one of them itself
  // is reported as a duplicate.
  std::set<char> shorts = {help_flag_spec().short_name, version_flag_spec().short_name};
  longs.insert("help");
  longs.insert("version");
  for (const ArgSpec* arg : effective_args(path)) {
    if (!ids.insert(std::string(arg->id)).second)
      problems.push_back(fmt::format("{}: id `{}` twice", where, arg->id));
    // A positional must still have a unique id, but it has no option names to compare.
    if (arg->positional) continue;
    std::vector<std::string> names = {long_name_of(*arg)};
    // Hidden names share one set with the visible ones, so a hidden name that repeats a visible
    // name is also reported.
    for (std::string_view hidden : arg->hidden_long_names) names.emplace_back(hidden);
    for (const std::string& name : names) {
      if (!longs.insert(name).second) problems.push_back(fmt::format("{}: option --{} twice", where, name));
    }
    if (arg->short_name != 0 && !shorts.insert(arg->short_name).second) {
      problems.push_back(fmt::format("{}: option -{} twice", where, arg->short_name));
    }
  }
}

void check_positionals(const CommandSpec& command, const std::string& where,
                       std::vector<std::string>& problems) {
  bool optional_seen = false;
  bool list_seen = false;
  for (const ArgSpec& arg : command.args) {
    if (!arg.positional) continue;
    // A list can take every remaining word, which would leave nothing for a positional after it.
    if (list_seen) problems.push_back(fmt::format("{}: `{}` follows a positional list", where, arg.id));
    // With an optional `a` before a required `b`, a single word on the command line could belong
    // to either.
    if (arg.required && optional_seen) {
      problems.push_back(fmt::format("{}: required `{}` follows an optional positional", where, arg.id));
    }
    optional_seen = optional_seen || !arg.required;
    list_seen = list_seen || arg.repeatable();
  }
}

void check_command(CommandPath& path, std::vector<std::string>& problems) {
  const CommandSpec& command = *path.back();
  const std::string where = path_display(path);
  const bool is_root = path.size() == 1;
  const bool is_group = !command.subcommands.empty();
  if (is_group && command.handler) problems.push_back(where + ": a group has no handler");
  // The root is exempt: it may have neither subcommands nor a handler.
  if (!is_group && !is_root && !command.handler)
    problems.push_back(where + ": a command without a handler");
  if (is_group &&
      std::any_of(command.args.begin(), command.args.end(), [](const ArgSpec& a) { return a.positional; })) {
    problems.push_back(where + ": a group takes no positional argument");
  }
  const std::vector<const ArgSpec*> known = effective_args(path);
  for (const ArgSpec& arg : command.args) {
    check_arg(arg, known, where, problems);
    if (arg.global && !is_root)
      problems.push_back(fmt::format("{} `{}`: only the root has global arguments", where, arg.id));
  }
  check_record(command, is_root, where, problems);
  check_names(path, where, problems);
  check_positionals(command, where, problems);

  // A fresh set for each command, so `add` may appear under several groups but not twice in one.
  // It starts with the help command's name, which no subcommand or alias may reuse.
  std::set<std::string_view> names = {k_help_command};
  for (const CommandSpec& sub : command.subcommands) {
    for (std::string_view name : sub.aliases) {
      if (!names.insert(name).second)
        problems.push_back(fmt::format("{}: subcommand name `{}` twice", where, name));
    }
    if (!names.insert(sub.name).second)
      problems.push_back(fmt::format("{}: subcommand name `{}` twice", where, sub.name));
    // Push and pop must stay paired around the call; a leftover entry would give the next sibling
    // the wrong prefix and the wrong arguments.
    path.push_back(&sub);
    check_command(path, problems);
    path.pop_back();
  }
}

}  // namespace

std::vector<std::string> definition_problems(const CommandSpec& root) {
  std::vector<std::string> problems;
  CommandPath path{&root};
  check_command(path, problems);
  return problems;
}

}  // namespace korvella::cli
