#include "cli/command_line.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <expected>
#include <map>
#include <memory>
#include <ostream>

#include "base/decimal.hpp"
#include "base/diagnostics.hpp"
#include "base/text.hpp"
#include "cli/command_path.hpp"
#include "cli/help.hpp"

namespace korvella::cli {
namespace {

struct UsageError {
  std::string message;
};

std::string unrecognized_subcommand(std::string_view name) {
  return fmt::format("the subcommand '{}' wasn't recognized", name);
}

// The commands named on the command line, found before the parser is built so
// that only they are built: a whole tree of CLI11 apps costs milliseconds at every
// start. Tokens are classified the way the parser classifies them; the checks here
// are the ones CLI11 does not make the way this program needs:
//  - a value-taking option never takes a following word that begins with '-'
//    (CLI11 would take "--json" as the value of "--project");
//  - a separate word like "-15" is never a value or a positional, but an
//    unexpected argument (CLI11 reads it as a negative number); "--x=-15" and
//    words after "--" are;
//  - a flag never takes a value written as "--flag=value".
// It also writes "--option=value" as two words, so that an empty value stays a
// value (CLI11 reads "--email=" as a missing one).
// Words after "--" are kept apart and given to the positionals afterwards: CLI11
// lets "--" end a positional list, so "reorder P A -- -X" would lose "-X".
struct Scan {
  CommandPath path;
  bool help_command = false;
  std::optional<std::string> unknown_subcommand;  // the first word a group did not know
  // The usage error that ended the scan, shown with the usage of the command
  // reached so far.
  std::optional<UsageError> refusal;
  std::vector<std::string> words;     // what the parser is given
  std::vector<std::string> trailing;  // the words after "--"
};

bool is_group(const CommandPath& path) { return !path.back()->subcommands.empty() || path.size() == 1; }

bool begins_with_hyphen(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

const ArgSpec* find_long(const std::vector<const ArgSpec*>& args, std::string_view name) {
  for (const ArgSpec* arg : args) {
    if (long_name_of(*arg) == name) return arg;
    for (std::string_view hidden : arg->hidden_long_names) {
      if (hidden == name) return arg;
    }
  }
  return nullptr;
}

const ArgSpec* find_short(const std::vector<const ArgSpec*>& args, char c) {
  for (const ArgSpec* arg : args) {
    if (!arg->positional && arg->short_name == c) return arg;
  }
  return nullptr;
}

std::vector<const ArgSpec*> scan_args(const CommandPath& path) {
  auto args = effective_args(path);
  args.push_back(&help_flag_spec());
  args.push_back(&version_flag_spec());
  return args;
}

UsageError value_missing(const ArgSpec& arg) {
  return {fmt::format("a value is required for '{}' but none was supplied", arg_label(arg))};
}

// A negative number written as a word of its own ("-15").
bool is_negative_number(std::string_view word) {
  return begins_with_hyphen(word) && word[1] >= '0' && word[1] <= '9';
}

UsageError negative_number_word(std::string_view word) {
  return {
      fmt::format("unexpected argument '{}' found; to pass it as a value, join it to its option "
                  "(--option={}) or put it after '--'",
                  word, word)};
}

// The word after an option that needs one: a negative number is an unexpected
// argument, any other word beginning with '-' leaves the value missing.
std::optional<UsageError> refused_value_word(const ArgSpec& arg, std::span<const std::string> words,
                                             std::size_t next) {
  if (next >= words.size()) return value_missing(arg);
  if (is_negative_number(words[next])) return negative_number_word(words[next]);
  if (begins_with_hyphen(words[next])) return value_missing(arg);
  return std::nullopt;
}

bool ends_the_parse(const ArgSpec* arg) { return arg == &help_flag_spec() || arg == &version_flag_spec(); }

Scan scan_command_line(const CommandSpec& root, std::span<const std::string> words) {
  Scan scan;
  auto refuse = [&](UsageError error) {
    scan.refusal = std::move(error);
    return std::move(scan);
  };
  // Help or version asked for after an unknown subcommand: the unknown word,
  // met first, is the answer, not the help of the group around it.
  auto unknown_first = [&] { return refuse({unrecognized_subcommand(*scan.unknown_subcommand)}); };
  scan.path.push_back(&root);
  auto args = scan_args(scan.path);
  std::size_t i = 0;
  for (; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") break;
    scan.words.push_back(word);
    if (word.starts_with("--")) {
      const auto eq = word.find('=');
      const std::string_view name = std::string_view(word).substr(2, eq == std::string::npos ? eq : eq - 2);
      const ArgSpec* arg = find_long(args, name);
      if (arg == nullptr) continue;  // the parser reports it
      if (ends_the_parse(arg) && scan.unknown_subcommand) return unknown_first();
      if (!takes_value(*arg) && eq != std::string::npos) {
        return refuse({fmt::format("unexpected value '{}' for '--{}' found; no more were expected",
                                   word.substr(eq + 1), name)});
      }
      if (takes_value(*arg) && eq == std::string::npos) {
        if (auto refused = refused_value_word(*arg, words, i + 1)) return refuse(std::move(*refused));
        scan.words.push_back(words[++i]);
      } else if (takes_value(*arg)) {
        scan.words.back() = "--" + std::string(name);
        scan.words.push_back(word.substr(eq + 1));
      }
      continue;
    }
    if (begins_with_hyphen(word)) {
      if (is_negative_number(word)) return refuse(negative_number_word(word));
      for (std::size_t j = 1; j < word.size(); ++j) {
        const ArgSpec* arg = find_short(args, word[j]);
        if (ends_the_parse(arg) && scan.unknown_subcommand) return unknown_first();
        if (arg == nullptr || !takes_value(*arg)) continue;
        if (j + 1 == word.size()) {
          if (auto refused = refused_value_word(*arg, words, i + 1)) return refuse(std::move(*refused));
          scan.words.push_back(words[++i]);
        }
        break;  // the rest of the word is the value
      }
      continue;
    }
    const CommandSpec& node = *scan.path.back();
    if (!is_group(scan.path)) continue;  // a positional value
    if (word == k_help_command && find_subcommand(node, word) == nullptr) {
      if (scan.unknown_subcommand) return unknown_first();
      scan.help_command = true;
      ++i;
      break;
    }
    // After an unknown word the command line leads nowhere: a known name
    // further on is no subcommand of it.
    if (const CommandSpec* sub = scan.unknown_subcommand ? nullptr : find_subcommand(node, word)) {
      scan.path.push_back(sub);
      args = scan_args(scan.path);
    } else if (!scan.unknown_subcommand) {
      scan.unknown_subcommand = word;
    }
  }
  for (; i < words.size(); ++i) {
    if (words[i] == "--") {
      scan.trailing.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
      break;
    }
    scan.words.push_back(words[i]);
  }
  return scan;
}

// One argument as built into a CLI11 app.
struct BuiltArg {
  const ArgSpec* spec;
  CLI::Option* option;
};

struct BuiltNode {
  const CommandSpec* spec;
  CLI::App* app;
  std::vector<BuiltArg> args;
};

std::string cli11_names(const ArgSpec& arg) {
  if (arg.positional) return value_name_of(arg);
  std::string names;
  if (arg.short_name != 0) names = std::string("-") + arg.short_name + ",";
  names += "--" + long_name_of(arg);
  for (std::string_view hidden : arg.hidden_long_names) names += ",--" + std::string(hidden);
  return names;
}

CLI::Option* add_arg(CLI::App& app, const ArgSpec& arg) {
  CLI::Option* option = takes_value(arg) ? app.add_option(cli11_names(arg)) : app.add_flag(cli11_names(arg));
  // Repetition is judged afterwards, across every command of the path.
  option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  if (arg.kind() == ArgKind::flag) option->disable_flag_override();
  if (arg.positional && arg.repeatable()) option->expected(1, -1)->allow_extra_args();
  // Required arguments are checked afterwards, all at once (missing_required):
  // positionals may still be filled from the words after "--".
  return option;
}

void link_constraints(BuiltNode& node) {
  auto find = [&](std::string_view id) -> CLI::Option* {
    for (const BuiltArg& a : node.args) {
      if (a.spec->id == id) return a.option;
    }
    return nullptr;
  };
  for (const BuiltArg& a : node.args) {
    for (std::string_view id : a.spec->conflicts_with) {
      if (CLI::Option* other = find(id)) a.option->excludes(other);
    }
    for (std::string_view id : a.spec->requires_args) {
      if (CLI::Option* other = find(id)) a.option->needs(other);
    }
  }
}

class Cli11Parser {
 public:
  Cli11Parser(const Scan& scan, std::string_view version_line) {
    const CommandPath& path = scan.path;
    m_root = std::make_unique<CLI::App>(std::string(path[0]->about), std::string(path[0]->name));
    m_root->set_help_flag("-h,--help", std::string(help_flag_spec().help));
    CLI::App* app = m_root.get();
    for (std::size_t depth = 0; depth < path.size(); ++depth) {
      const CommandSpec& spec = *path[depth];
      if (depth > 0) {
        app = app->add_subcommand(std::string(spec.name), std::string(spec.about));
        for (std::string_view alias : spec.aliases) app->alias(std::string(alias));
      }
      app->set_version_flag("-V,--version", std::string(version_line), std::string(version_flag_spec().help));
      BuiltNode node{&spec, app, {}};
      for (const ArgSpec* arg : effective_args(std::span(path).first(depth + 1))) {
        node.args.push_back({arg, add_arg(*app, *arg)});
      }
      link_constraints(node);
      m_nodes.push_back(std::move(node));
    }
    if (scan.help_command) {
      CLI::App* help = app->add_subcommand(std::string(k_help_command), std::string(k_help_command_about));
      m_help_names = help->add_option("COMMAND")->expected(1, -1)->allow_extra_args();
    }
  }

  void parse(std::span<const std::string> words) {
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    m_root->parse(reversed);
  }

  const std::vector<BuiltNode>& nodes() const { return m_nodes; }
  // The words no command took, after an extras error.
  std::vector<std::string> unexpected_words() const { return m_root->remaining(true); }
  // The words after a `help` subcommand, when one was given.
  const std::vector<std::string>* help_names() const {
    return m_help_names ? &m_help_names->results() : nullptr;
  }

 private:
  std::unique_ptr<CLI::App> m_root;
  std::vector<BuiltNode> m_nodes;
  CLI::Option* m_help_names = nullptr;
};

std::string_view range_text(ArgKind kind) {
  switch (kind) {
    case ArgKind::i32:
      return "a whole number from -2147483648 to 2147483647";
    case ArgKind::i64:
      return "a whole number from -9223372036854775808 to 9223372036854775807";
    case ArgKind::u64:
      return "a whole number from 0 to 18446744073709551615";
    case ArgKind::f64:
      return "a decimal number (or inf, infinity, nan)";
    default:
      return "";
  }
}

// A word no choice matches: the word as typed (invalid UTF-8 shown replaced)
// and the words that would have matched.
UsageError not_a_choice(const ArgSpec& arg, std::string_view word) {
  std::vector<std::string_view> names;
  for (const ChoiceSpec& c : arg.choices()) names.push_back(c.name);
  return UsageError{fmt::format("invalid value '{}' for '{}'\n  [possible values: {}]", utf8_lossy(word),
                                arg_label(arg), fmt::join(names, ", "))};
}

std::optional<UsageError> check_value(const ArgSpec& arg, const std::string& word) {
  const std::string label = arg_label(arg);
  if (!is_valid_utf8(word)) {
    if (arg.kind() == ArgKind::choice) return not_a_choice(arg, word);
    return UsageError{fmt::format("invalid value for '{}': not valid UTF-8", label)};
  }
  if (arg.non_empty && word.empty()) {
    return UsageError{fmt::format("a value is required for '{}' but none was supplied", label)};
  }
  bool ok = true;
  switch (arg.kind()) {
    case ArgKind::i32:
      ok = parse_decimal_integer<std::int32_t>(word).has_value();
      break;
    case ArgKind::i64:
      ok = parse_decimal_integer<std::int64_t>(word).has_value();
      break;
    case ArgKind::u64:
      ok = parse_decimal_integer<std::uint64_t>(word).has_value();
      break;
    case ArgKind::f64:
      ok = parse_decimal_float(word).has_value();
      break;
    case ArgKind::choice: {
      const auto& choices = arg.choices();
      const bool listed =
          std::any_of(choices.begin(), choices.end(), [&](const ChoiceSpec& c) { return c.name == word; });
      if (listed) return std::nullopt;
      return not_a_choice(arg, word);
    }
    default:
      break;
  }
  if (!ok)
    return UsageError{
        fmt::format("invalid value '{}' for '{}': expected {}", word, label, range_text(arg.kind()))};
  return std::nullopt;
}

// What the command line gave one argument: its occurrences and its words.
struct GivenArg {
  const ArgSpec* spec;
  std::size_t count;
  std::vector<std::string> words;
};

struct GivenNode {
  const CommandSpec* spec;
  std::vector<GivenArg> args;
};

std::vector<GivenNode> given_args(const std::vector<BuiltNode>& nodes) {
  std::vector<GivenNode> given;
  for (const BuiltNode& node : nodes) {
    GivenNode g{node.spec, {}};
    for (const BuiltArg& a : node.args) g.args.push_back({a.spec, a.option->count(), a.option->results()});
    given.push_back(std::move(g));
  }
  return given;
}

// The words after "--" fill the positionals the parser left empty, in order.
std::optional<UsageError> assign_trailing(GivenNode& leaf, const std::vector<std::string>& trailing) {
  auto next = trailing.begin();
  for (GivenArg& a : leaf.args) {
    if (!a.spec->positional) continue;
    if (a.spec->repeatable()) {
      a.count += static_cast<std::size_t>(trailing.end() - next);
      a.words.insert(a.words.end(), next, trailing.end());
      next = trailing.end();
    } else if (a.words.empty() && next != trailing.end()) {
      a.words.push_back(*next++);
      a.count = 1;
    }
  }
  if (next != trailing.end()) return UsageError{fmt::format("unexpected argument '{}' found", *next)};
  return std::nullopt;
}

// Every required argument the leaf was not given, named with its value name
// ("--project <PROJECT>", "<PARENT> <SUBTASK_ID>...") in definition order.
std::optional<UsageError> missing_required(const GivenNode& leaf) {
  std::vector<std::string> missing;
  for (const GivenArg& a : leaf.args) {
    if (a.spec->required && a.count == 0) missing.push_back(arg_label(*a.spec));
  }
  if (missing.empty()) return std::nullopt;
  if (missing.size() == 1)
    return UsageError{fmt::format("the following required argument was not provided: {}", missing.front())};
  return UsageError{
      fmt::format("the following required arguments were not provided: {}", fmt::join(missing, " "))};
}

// Conflicts and required-unless rules over the whole path: a global flag such
// as --content-file may be typed before the command words, where the parser
// holds it at another level than the option it conflicts with.
std::optional<UsageError> check_constraints(const std::vector<GivenNode>& nodes) {
  std::map<std::string_view, const GivenArg*> given;
  for (const GivenNode& node : nodes) {
    for (const GivenArg& a : node.args) {
      if (a.count > 0 || given.find(a.spec->id) == given.end()) given[a.spec->id] = &a;
    }
  }
  auto is_given = [&](std::string_view id) {
    const auto it = given.find(id);
    return it != given.end() && it->second->count > 0;
  };
  for (const GivenArg& a : nodes.back().args) {
    if (a.count > 0) {
      for (std::string_view id : a.spec->conflicts_with) {
        if (is_given(id)) {
          return UsageError{fmt::format("the argument '{}' cannot be used with '{}'", arg_label(*a.spec),
                                        arg_label(*given[id]->spec))};
        }
      }
    } else if (!a.spec->required_unless.empty() &&
               std::none_of(a.spec->required_unless.begin(), a.spec->required_unless.end(), is_given)) {
      std::string labels = arg_label(*a.spec);
      for (std::string_view id : a.spec->required_unless) {
        if (const auto it = given.find(id); it != given.end()) labels += " | " + arg_label(*it->second->spec);
      }
      return UsageError{fmt::format("the following required arguments were not provided: <{}>", labels)};
    }
  }
  return std::nullopt;
}

std::optional<UsageError> check_args(const std::vector<GivenNode>& nodes) {
  std::map<std::string_view, std::size_t> global_counts;
  for (const GivenNode& node : nodes) {
    for (const GivenArg& a : node.args) {
      if (a.spec->global) global_counts[a.spec->id] += a.count;
      if (a.count > 1 && !a.spec->repeatable() && !a.spec->global) {
        return UsageError{fmt::format("the argument '{}' cannot be used multiple times", arg_label(*a.spec))};
      }
      if (a.spec->kind() == ArgKind::flag) continue;
      for (const std::string& word : a.words) {
        if (auto error = check_value(*a.spec, word)) return error;
      }
    }
  }
  for (const GivenNode& node : nodes) {
    for (const GivenArg& a : node.args) {
      if (a.spec->global && global_counts[a.spec->id] > 1) {
        return UsageError{fmt::format("the argument '{}' cannot be used multiple times", arg_label(*a.spec))};
      }
    }
  }
  return check_constraints(nodes);
}

// The input of one argument's member: what was given, else its default.
ArgInput input_of(const ArgSpec& arg, const GivenArg* given) {
  ArgInput input;
  if (given != nullptr) input = {given->count, given->words};
  if (input.words.empty() && arg.kind() != ArgKind::flag && !arg.default_value.empty())
    input.words.emplace_back(arg.default_value);
  return input;
}

// The global flags fill GlobalArgs, the chosen command's own arguments its record.
Cli read_parse_result(const CommandSpec& root, const std::vector<GivenNode>& nodes) {
  std::any globals = root.new_record();
  for (const ArgSpec& arg : root.args) arg.field.fill(globals, input_of(arg, nullptr));
  const CommandSpec& leaf = *nodes.back().spec;
  std::any record = leaf.new_record();
  std::vector<std::string> names;
  for (std::size_t i = 1; i < nodes.size(); ++i) names.emplace_back(nodes[i].spec->name);
  for (const GivenNode& node : nodes) {
    for (const GivenArg& a : node.args) {
      if (!a.spec->global) {
        a.spec->field.fill(record, input_of(*a.spec, &a));
      } else if (a.count > 0) {
        a.spec->field.fill(globals, input_of(*a.spec, &a));
      }
    }
  }
  return Cli{record_of<GlobalArgs>(globals), ParsedCommand(&leaf, std::move(names), std::move(record))};
}

// The parser leaves the words it could not place in an order of its own; the
// message lists them as they were typed.
std::string unexpected_words_message(const Scan& scan, std::vector<std::string> unexpected) {
  std::vector<std::string> typed;
  for (const std::string& word : scan.words) {
    auto it = std::find(unexpected.begin(), unexpected.end(), word);
    if (it == unexpected.end()) continue;
    typed.push_back(word);
    unexpected.erase(it);
  }
  typed.insert(typed.end(), unexpected.begin(), unexpected.end());
  if (!typed.empty() && typed.front() == scan.unknown_subcommand) return unrecognized_subcommand(typed.front());
  std::string listed;
  for (const std::string& word : typed) listed.append(listed.empty() ? "" : " ").append(word);
  return fmt::format("The following argument{} not expected: {}", typed.size() > 1 ? "s were" : " was", listed);
}

// The message quotes the words typed, and a word can hold escape sequences
// (a script passing on a name it was handed): it reaches the terminal cleaned
// like every other text. Its own lines (the possible values) stay.
ParserExit usage_error(std::ostream& err, const CommandPath& path, std::string_view message) {
  err << "error: " << printable_lines(message) << "\n\n"
      << render_usage(path) << "\n\nFor more information, try '--help'.\n";
  return {2};
}

// `help` followed by command names: the help of the command they lead to.
ParseOutcome help_command(const CommandPath& path, const std::vector<std::string>& names, std::ostream& out,
                          std::ostream& err, std::size_t out_width) {
  CommandPath target = path;
  for (const std::string& name : names) {
    const CommandSpec* sub = find_subcommand(*target.back(), name);
    if (sub == nullptr) return usage_error(err, target, unrecognized_subcommand(name));
    target.push_back(sub);
  }
  out << render_help(target, out_width);
  return ParserExit{0};
}

}  // namespace

ParseOutcome parse_command_line(const CommandSpec& root, std::string_view version_text,
                                std::span<const std::string> args, std::ostream& out, std::ostream& err,
                                HelpWidths widths) {
  const Scan scan = scan_command_line(root, args);
  const CommandPath& path = scan.path;
  if (scan.refusal) return usage_error(err, path, scan.refusal->message);

  const std::string version_line = fmt::format("{} {}", root.name, version_text);
  Cli11Parser parser(scan, version_line);
  try {
    parser.parse(scan.words);
  } catch (const CLI::CallForHelp&) {
    out << render_help(path, widths.out);
    return ParserExit{0};
  } catch (const CLI::CallForVersion&) {
    out << version_line << "\n";
    return ParserExit{0};
  } catch (const CLI::ExtrasError&) {
    return usage_error(err, path, unexpected_words_message(scan, parser.unexpected_words()));
  } catch (const CLI::ParseError& e) {
    return usage_error(err, path, e.what());
  }

  if (const auto* names = parser.help_names()) {
    std::vector<std::string> all = *names;
    all.insert(all.end(), scan.trailing.begin(), scan.trailing.end());
    return help_command(path, all, out, err, widths.out);
  }

  // The root always requires a command, even before any command group exists.
  const BuiltNode& last = parser.nodes().back();
  if (is_group(path)) {
    if (!scan.trailing.empty()) {
      return usage_error(err, path, fmt::format("unexpected argument '{}' found", scan.trailing.front()));
    }
    const bool bare = std::all_of(last.args.begin(), last.args.end(),
                                  [](const BuiltArg& a) { return a.option->count() == 0; });
    if (bare) {
      err << render_help(path, widths.err);
      return ParserExit{2};
    }
    return usage_error(err, path, "a subcommand is required but one was not provided");
  }
  std::vector<GivenNode> given = given_args(parser.nodes());
  if (auto error = assign_trailing(given.back(), scan.trailing))
    return usage_error(err, path, error->message);
  if (auto error = check_args(given)) return usage_error(err, path, error->message);
  if (auto error = missing_required(given.back())) return usage_error(err, path, error->message);
  return read_parse_result(root, given);
}

}  // namespace korvella::cli
