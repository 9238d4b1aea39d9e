#include "cli/help.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "base/word_wrap.hpp"
#include "cli/command_path.hpp"

namespace korvella::cli {
namespace {

struct Row {
  std::string label;
  std::string text;
};

std::string option_label(const ArgSpec& arg) {
  std::string label = arg.short_name != 0 ? std::string("-") + arg.short_name + ", " : std::string("    ");
  return label.append(arg_label(arg));
}

std::string positional_label(const ArgSpec& arg) {
  // Appended piece by piece, as GCC 12 warns wrongly (-Wrestrict) about chains of + on a temporary.
  std::string label(arg.required ? "<" : "[");
  label.append(value_name_of(arg)).append(arg.required ? ">" : "]");
  if (arg.repeatable()) label += "...";
  return label;
}

// The help text, then the default and the accepted values on lines of their own.
std::string arg_text(const ArgSpec& arg) {
  std::string text(arg.help);
  if (!arg.default_value.empty())
    text.append(text.empty() ? "" : " ").append("[default: ").append(arg.default_value).append("]");
  if (!arg.choices().empty()) {
    std::size_t width = 0;
    for (const ChoiceSpec& c : arg.choices()) width = std::max(width, c.name.size());
    text += "\n\nPossible values:";
    for (const ChoiceSpec& c : arg.choices()) {
      text.append("\n- ").append(c.name);
      if (!c.help.empty()) text.append(":").append(width - c.name.size() + 1, ' ').append(c.help);
    }
  }
  return text;
}

// How far a line's continuations are indented: to its first word, and for a
// list item past its dash, or past the "name:" of a possible value
// ("- editor:  Read + comment" continues under "Read").
std::size_t hanging_indent(std::string_view line) {
  const std::size_t lead = std::min(line.find_first_not_of(' '), line.size());
  const std::string_view item = line.substr(lead);
  if (!item.starts_with("- ")) return lead;
  const std::size_t colon = item.find(": ");
  if (colon == std::string_view::npos || item.substr(2, colon - 2).find(' ') != std::string_view::npos)
    return lead + 2;
  return lead + std::min(item.find_first_not_of(' ', colon + 1), item.size());
}

// One line of a help text from `column` on; its continuations start under its
// words at `indent` plus the line's own hanging indent.
void append_text_line(std::string& out, std::string_view text, std::size_t column, std::size_t indent,
                      std::size_t width) {
  append_wrapped(out, text, column,
                 {.width = width, .indent = indent + display_columns(text.substr(0, hanging_indent(text)))},
                 indent);
}

// Every line of a text that starts at `column`, later lines starting at `indent`.
void append_text(std::string& out, std::string_view text, std::size_t column, std::size_t indent,
                 std::size_t width) {
  bool first = true;
  while (true) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    if (!first) {
      out += '\n';
      out.append(indent, ' ');
    }
    append_text_line(out, text.substr(0, end), first ? column : indent, indent, width);
    if (end == text.size()) return;
    text.remove_prefix(end + 1);
    first = false;
  }
}

void write_section(std::string& out, std::string_view title, const std::vector<Row>& rows,
                   std::size_t wrap_width) {
  if (rows.empty()) return;
  std::size_t width = 0;
  for (const Row& row : rows) width = std::max(width, row.label.size());
  out += "\n";
  out += title;
  out += ":\n";
  const std::size_t indent = 2 + width + 2;
  for (const Row& row : rows) {
    std::string line = "  " + row.label;
    if (!row.text.empty()) {
      line += std::string(width - row.label.size() + 2, ' ');
      append_text(line, row.text, indent, indent, wrap_width);
    }
    // Blank continuation lines keep no trailing indentation.
    std::string cleaned;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\n') {
        while (!cleaned.empty() && cleaned.back() == ' ') cleaned.pop_back();
      }
      cleaned += line[i];
    }
    out += cleaned;
    out += "\n";
  }
}

}  // namespace

std::string render_usage(std::span<const CommandSpec* const> path, std::size_t width) {
  const CommandSpec& self = *path.back();
  constexpr std::string_view k_usage = "Usage: ";
  std::string usage = std::string(k_usage) + path_display(path);
  // Items that do not fit continue under the first one, or under the command
  // path when a long path would leave them too narrow a column.
  WrapColumns wrap{.width = width, .indent = display_columns(usage) + 1};
  if (wrap.indent > width / 2) wrap.indent = k_usage.size();
  std::size_t column = append_unit(usage, "[OPTIONS]", display_columns(usage), wrap);
  for (const ArgSpec* arg : effective_args(path)) {
    if (arg->required && !arg->positional) column = append_unit(usage, arg_label(*arg), column, wrap);
  }
  for (const ArgSpec& arg : self.args) {
    if (arg.positional && !arg.hidden) column = append_unit(usage, positional_label(arg), column, wrap);
  }
  if (!self.subcommands.empty() || path.size() == 1) append_unit(usage, "<COMMAND>", column, wrap);
  return usage;
}

std::string render_help(std::span<const CommandSpec* const> path, std::size_t width) {
  const CommandSpec& self = *path.back();
  std::string out;
  append_text(out, self.long_about.empty() ? self.about : self.long_about, 0, 0, width);
  if (!out.empty()) out += "\n\n";
  out += render_usage(path, width);
  out += "\n";

  std::vector<Row> commands;
  for (const CommandSpec& sub : self.subcommands) {
    if (!sub.hidden) commands.push_back({std::string(sub.name), std::string(sub.about)});
  }
  if (!self.subcommands.empty() || path.size() == 1) {
    commands.push_back({std::string(k_help_command), std::string(k_help_command_about)});
  }
  write_section(out, "Commands", commands, width);

  std::vector<Row> positionals;
  std::vector<Row> options;
  for (const ArgSpec* arg : effective_args(path)) {
    if (arg->hidden) continue;
    if (arg->positional) {
      positionals.push_back({positional_label(*arg), arg_text(*arg)});
    } else {
      options.push_back({option_label(*arg), arg_text(*arg)});
    }
  }
  options.push_back({option_label(help_flag_spec()), std::string(help_flag_spec().help)});
  options.push_back({option_label(version_flag_spec()), std::string(version_flag_spec().help)});
  write_section(out, "Arguments", positionals, width);
  write_section(out, "Options", options, width);
  return out;
}

}  // namespace korvella::cli
