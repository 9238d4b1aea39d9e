#include "cli/help.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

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

void write_section(std::string& out, std::string_view title, const std::vector<Row>& rows) {
  if (rows.empty()) return;
  std::size_t width = 0;
  for (const Row& row : rows) width = std::max(width, row.label.size());
  out += "\n";
  out += title;
  out += ":\n";
  const std::string indent(2 + width + 2, ' ');
  for (const Row& row : rows) {
    std::string line = "  " + row.label;
    if (!row.text.empty()) {
      line += std::string(width - row.label.size() + 2, ' ');
      for (char c : row.text) {
        line += c;
        if (c == '\n') line += indent;
      }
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

std::string render_usage(std::span<const CommandSpec* const> path) {
  const CommandSpec& self = *path.back();
  std::string usage = "Usage: " + path_display(path) + " [OPTIONS]";
  for (const ArgSpec* arg : effective_args(path)) {
    if (arg->required && !arg->positional) usage.append(" ").append(arg_label(*arg));
  }
  for (const ArgSpec& arg : self.args) {
    if (arg.positional && !arg.hidden) usage.append(" ").append(positional_label(arg));
  }
  if (!self.subcommands.empty() || path.size() == 1) usage += " <COMMAND>";
  return usage;
}

std::string render_help(std::span<const CommandSpec* const> path) {
  const CommandSpec& self = *path.back();
  std::string out(self.long_about.empty() ? self.about : self.long_about);
  if (!out.empty()) out += "\n\n";
  out += render_usage(path);
  out += "\n";

  std::vector<Row> commands;
  for (const CommandSpec& sub : self.subcommands) {
    if (!sub.hidden) commands.push_back({std::string(sub.name), std::string(sub.about)});
  }
  if (!self.subcommands.empty() || path.size() == 1) {
    commands.push_back({std::string(k_help_command), std::string(k_help_command_about)});
  }
  write_section(out, "Commands", commands);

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
  write_section(out, "Arguments", positionals);
  write_section(out, "Options", options);
  return out;
}

}  // namespace korvella::cli
